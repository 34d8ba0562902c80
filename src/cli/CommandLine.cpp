/*
 * Turns the program's arguments into one of five actions and the settings that go with it. The
 * constructor builds every QCommandLineOption and registers them with a single QCommandLineParser.
 * parse() resets the derived state, lets the parser read the arguments, then checks them in a
 * fixed order. The first problem found is stored by refuse() and answered as UsageError. Most
 * getters ask the parser directly, so they reflect the latest parse(), while jobs, shard, level
 * and paths are copied into members during it.
 */
#include "cli/CommandLine.h"

#include <QCoreApplication>

#include <cstdio>

namespace Cli {

// In each option that has a short name, the long name is listed last, so names().constLast() in
// the error messages always gives the long form, such as "jobs" for -j. The default "png" makes
// value(m_extension) answer "png" when --extension is absent.
CommandLine::CommandLine()
    : m_help(QStringList {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."))
    , m_version(
          QStringList {QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("Show the version and exit."))
    , m_batch(QStringLiteral("batch"),
          QStringLiteral("Reduce the files without a window and report on standard output. Files are taken as "
                         "given, folders are searched with all their sub-folders, and - reads paths from "
                         "standard input, one per line."))
    , m_output(QStringList {QStringLiteral("o"), QStringLiteral("output")},
          QStringLiteral("Write the reduced copies into <folder>, made if missing (default: the stored output "
                         "folder)."),
          QStringLiteral("folder"))
    , m_jobsOption(QStringList {QStringLiteral("j"), QStringLiteral("jobs")},
          QStringLiteral("Reduce <n> files at a time (default: one per processor core)."), QStringLiteral("n"))
    , m_extension(QStringList {QStringLiteral("e"), QStringLiteral("extension")},
          QStringLiteral("Take the files with these extensions from folders, such as png or png,apng; * takes "
                         "every file (default: png)."),
          QStringLiteral("ext"), QStringLiteral("png"))
    , m_json(QStringLiteral("json"), QStringLiteral("Print the report as one JSON document."))
    , m_jsonLines(QStringLiteral("json-lines"),
          QStringLiteral("Print one JSON object per file as soon as its result is known, in the order given, then "
                         "one object with the totals."))
    , m_flat(QStringLiteral("flat"),
          QStringLiteral("Put every reduced copy directly into the output folder, also those of files found in "
                         "sub-folders (default: a folder's tree is mirrored under the output folder)."))
    , m_parents(QStringLiteral("parents"),
          QStringLiteral("Keep each path as given under the output folder, as cp --parents does: a/b/x.png "
                         "becomes <folder>/a/b/x_reduced.png."))
    , m_update(QStringLiteral("update"),
          QStringLiteral("Skip a file whose reduced copy was made from the file as it is now (its size, time and "
                         "content) at the same level, and which nothing has written since."))
    , m_verify(QStringLiteral("verify"),
          QStringLiteral("With --update, also decode each reduced copy that would be skipped and reduce its file "
                         "again unless the copy shows exactly the file's pixels: slower, for damage that leaves a "
                         "copy's size and time as they were."))
    , m_overwrite(QStringLiteral("overwrite"),
          QStringLiteral("Replace a file at a reduced copy's name that has no record of its source, such as a copy "
                         "the window or an older version made (another file's copy is never replaced)."))
    , m_dryRun(QStringList {QStringLiteral("n"), QStringLiteral("dry-run")},
          QStringLiteral("Report what would be reduced, skipped or refused, and write nothing."))
    , m_preserve(QStringLiteral("preserve"), QStringLiteral("Give each reduced copy its file's modification time."))
    , m_quiet(QStringList {QStringLiteral("q"), QStringLiteral("quiet")},
          QStringLiteral("Report only the failures and the summary."))
    , m_verbose(QStringList {QStringLiteral("v"), QStringLiteral("verbose")},
          QStringLiteral("Report every file on a line of its own, also on a terminal."))
    , m_failuresExitZero(QStringLiteral("failures-exit-zero"),
          QStringLiteral("Exit with 0 also when files could not be reduced; the run's own failures still "
                         "give 1."))
    , m_shardOption(QStringLiteral("shard"),
          QStringLiteral("Take only part <k> of <n> (0 <= k < n): the files whose path, relative to the folder "
                         "given, hashes to k modulo n, the same on every machine."),
          QStringLiteral("k/n"))
    , m_null(QStringList {QStringLiteral("0"), QStringLiteral("null")},
          QStringLiteral("Read the paths on standard input ended by NUL bytes, as find -print0 writes them, "
                         "instead of one per line; without paths, standard input is read."))
    , m_levelOption(QStringList {QStringLiteral("l"), QStringLiteral("level")},
          QStringLiteral("Reduce with the program's own PNG engine at effort <n>: 1 is the fastest, 4 the "
                         "smallest (default: 2). Also for the window, for this session only (its default: "
                         "the stored Engine Level, optipng unless set)."),
          QStringLiteral("n"))
    , m_optipng(QStringLiteral("optipng"),
          QStringLiteral("Reduce with the optipng of the program folder, as the window does by default, "
                         "instead of the engine. Also for the window, for this session only."))
{
    // The description and the options appear in helpText() in the order they are added here.
    m_parser.setApplicationDescription(
        QStringLiteral("Makes PNG files smaller without changing them: each file is copied into the output folder "
                       "as <base name>_reduced.png and the copy is optimised losslessly."));
    m_parser.addOptions({m_help, m_version, m_batch, m_output, m_jobsOption, m_extension, m_flat, m_parents, m_update,
        m_verify, m_overwrite, m_dryRun, m_preserve, m_shardOption, m_null, m_quiet, m_verbose, m_json, m_jsonLines,
        m_failuresExitZero, m_levelOption, m_optipng});
    // The third argument replaces the positional name in the usage line of the help text.
    m_parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Files and folders to reduce."),
        QStringLiteral("[--batch [options]] [paths...]"));
}

// Keeps the message for error() and answers UsageError, so each check can end parse() with a
// single return.
CommandLine::Action CommandLine::refuse(const QString& error)
{
    m_error = error;
    return Action::UsageError;
}

CommandLine::Action CommandLine::parse(const QStringList& arguments)
{
    // Resets everything derived from an earlier parse(), so a second call on the same object
    // starts from the defaults: no paths, 0 jobs, shard 0/1 and level 2.
    m_error.clear();
    m_paths.clear();
    m_jobs = 0;
    m_shard = {};
    m_level = kDefaultLevel;
    // The parser itself refuses unknown options and options that lack their value.
    if (!m_parser.parse(arguments))
        return refuse(m_parser.errorText());
    // Help and version are answered before any other check, so "--help --jobs 0" shows the help
    // instead of refusing the 0.
    if (m_parser.isSet(m_help))
        return Action::Help;
    if (m_parser.isSet(m_version))
        return Action::Version;
    // Checked before the batch-only rule, so "-o a -o b" without --batch reports the repetition.
    if (const QString repeated = repeatedOption(); !repeated.isEmpty())
        return refuse(QStringLiteral("--%1 is given more than once").arg(repeated));
    m_paths = m_parser.positionalArguments();

    // --level and --optipng are absent from this list because the window also accepts them.
    if (!m_parser.isSet(m_batch)) {
        for (const QCommandLineOption& option :
            {m_output, m_jobsOption, m_extension, m_flat, m_parents, m_update, m_verify, m_overwrite, m_dryRun,
                m_preserve, m_shardOption, m_null, m_quiet, m_verbose, m_json, m_jsonLines, m_failuresExitZero}) {
            if (m_parser.isSet(option))
                return refuse(QStringLiteral("--%1 works only with --batch").arg(option.names().constLast()));
        }
        // "-" is refused here because only the batch reads paths from standard input.
        if (m_paths.contains(QStringLiteral("-")))
            return refuse(QStringLiteral("- (paths from standard input) works only with --batch"));
        if (const QString problem = readLevel(); !problem.isEmpty())
            return refuse(problem);
        return Action::Window;
    }

    // With --null and no paths, standard input becomes the only path: "--batch -0" gives paths
    // ["-"].
    if (m_paths.isEmpty() && nullSeparated())
        m_paths.append(QStringLiteral("-"));
    if (m_paths.isEmpty())
        return refuse(QStringLiteral("--batch needs at least one file or folder (or - for standard input)"));
    // "-j 4" gives 4; "-j 0", "-j -2" and "-j x" are refused. Without -j, m_jobs stays 0, which
    // means one per processor core.
    if (m_parser.isSet(m_jobsOption)) {
        bool ok = false;
        m_jobs = m_parser.value(m_jobsOption).toInt(&ok);
        if (!ok || m_jobs < 1)
            return refuse(QStringLiteral("--jobs wants a whole number of at least 1, not '%1'")
                              .arg(m_parser.value(m_jobsOption)));
    }
    if (const QString problem = extensionProblem(); !problem.isEmpty())
        return refuse(problem);
    if (m_parser.isSet(m_shardOption) && !readShard())
        return refuse(QStringLiteral("--shard wants k/n with whole numbers 0 <= k < n, such as 0/4, not '%1'")
                          .arg(m_parser.value(m_shardOption)));
    if (const QString problem = conflict(); !problem.isEmpty())
        return refuse(problem);
    if (const QString problem = readLevel(); !problem.isEmpty())
        return refuse(problem);
    // Catches an empty value such as -o "", which the parser accepts as given.
    if (m_parser.isSet(m_output) && outputFolder().isEmpty())
        return refuse(QStringLiteral("--output wants a folder"));
    return Action::Batch;
}

// --level or --optipng, for the batch and the window alike.
QString CommandLine::readLevel()
{
    // --optipng sets level 0 and --level sets 1 to 4, so allowing both would leave one choice
    // silently overriding the other.
    if (m_parser.isSet(m_levelOption) && m_parser.isSet(m_optipng))
        return QStringLiteral("--level and --optipng cannot be used together");
    if (m_parser.isSet(m_levelOption)) {
        bool ok = false;
        // On a refused value m_level keeps what toInt produced, for example 0 for "x" or 5 for
        // "5". parse() then answers UsageError, so that value is not meant to be used.
        m_level = m_parser.value(m_levelOption).toInt(&ok);
        if (!ok || m_level < 1 || m_level > 4)
            return QStringLiteral("--level wants 1, 2, 3 or 4, not '%1'").arg(m_parser.value(m_levelOption));
    }
    if (m_parser.isSet(m_optipng))
        m_level = 0;
    return {};
}

// Asks the parser rather than comparing m_level with the default, because an explicit "--level 2"
// cannot be told from the default by value alone.
bool CommandLine::levelGiven() const
{
    return m_parser.isSet(m_levelOption) || m_parser.isSet(m_optipng);
}

// A value given twice leaves the one meant unknown: the later one would win in silence.
QString CommandLine::repeatedOption() const
{
    // Only options that take a value are checked. A repeated flag means the same thing however
    // many times it is given. For example, "-j 2 -j 4" gives two values and returns "jobs".
    for (const QCommandLineOption& option : {m_output, m_jobsOption, m_extension, m_shardOption, m_levelOption}) {
        if (m_parser.values(option).size() > 1)
            return option.names().constLast();
    }
    return {};
}

QString CommandLine::conflict() const
{
    // Builds the common message: together("flat", "parents") gives "--flat and --parents cannot be
    // used together".
    const auto together = [](const char* a, const char* b) {
        return QStringLiteral("--%1 and --%2 cannot be used together").arg(QLatin1String(a), QLatin1String(b));
    };
    // The pairs are checked in this order, and only the first conflict found is reported.
    if (json() && jsonLines())
        return together("json", "json-lines");
    if (flat() && parents())
        return together("flat", "parents");
    if (quiet() && verbose())
        return together("quiet", "verbose");
    // The JSON reports always hold every file.
    if (verbose() && (json() || jsonLines()))
        return together("verbose", json() ? "json" : "json-lines");
    // --verify only acts on copies that --update would skip, so on its own it would do nothing.
    if (verify() && !update())
        return QStringLiteral("--verify works only with --update");
    return {};
}

// Each extension is matched against names in each folder: it must not reach elsewhere or
// be a pattern, "*" for every file being the one exception.
QString CommandLine::extensionProblem() const
{
    // Splitting keeps empty pieces, so "png,,apng", "png," and "." each yield an empty value and
    // are refused.
    for (const QString& given : m_parser.value(m_extension).split(QLatin1Char(','))) {
        // Named as it was typed, leading dot and all.
        const QString value = given.startsWith(QLatin1Char('.')) ? given.mid(1) : given;
        if (value.isEmpty())
            return QStringLiteral("--extension wants extensions such as png or png,apng, or *, not '%1'")
                .arg(m_parser.value(m_extension));
        if (value == QLatin1String("*"))
            continue;
        // Both separators are refused on every system, so the same extension list means the same
        // thing on every machine.
        if (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')))
            return QStringLiteral("--extension wants an extension, not a path: '%1'").arg(given);
        if (value.contains(QLatin1Char('*')) || value.contains(QLatin1Char('?')))
            return QStringLiteral("--extension takes no wildcards but * alone for every file: '%1'").arg(given);
        // This test looks at the text as typed, so a doubled dot anywhere is refused, even after
        // the first dot has been stripped.
        if (given.contains(QLatin1String("..")))
            return QStringLiteral("--extension wants an extension, not '%1'").arg(given);
    }
    return {};
}

bool CommandLine::readShard()
{
    // "1/4" gives index 1 and count 4. "a/b/c" and "4" have the wrong number of parts and are
    // refused.
    const QStringList parts = m_parser.value(m_shardOption).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool indexOk = false;
    bool countOk = false;
    m_shard.index = parts.at(0).toInt(&indexOk);
    m_shard.count = parts.at(1).toInt(&countOk);
    // Requiring 0 <= index < count also rules out a count of 0 or less: "4/4", "1/0" and "-1/3"
    // all fail.
    return indexOk && countOk && m_shard.index >= 0 && m_shard.index < m_shard.count;
}

QStringList CommandLine::extensions() const
{
    QStringList extensions;
    // Strips the leading dot in the same way extensionProblem() does, so the check and the answer
    // always see the same value. Without --extension this returns ["png"].
    for (const QString& given : m_parser.value(m_extension).split(QLatin1Char(',')))
        extensions.append(given.startsWith(QLatin1Char('.')) ? given.mid(1) : given);
    return extensions;
}

QString CommandLine::helpText() const
{
    return m_parser.helpText();
}

QString CommandLine::versionText()
{
    // Depends on the application name and version having been set on QCoreApplication before it is
    // called.
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

int CommandLine::usageError(const QString& message)
{
    // The message is converted to the local 8-bit encoding so a terminal shows it correctly.
    std::fprintf(stderr, "tamberlow: %s\n", message.toLocal8Bit().constData());
    // Exit status 2 keeps usage errors apart from the 1 that run failures give, even with
    // --failures-exit-zero.
    return 2;
}

} // namespace Cli
