#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace Cli {

// The program's command line. Without options and arguments the window starts as it
// always has; paths open the window with them listed, and --level or --optipng sets what
// it reduces with; --batch reduces them without a window.
class CommandLine
{
public:
    enum class Action { Window, Batch, Help, Version, UsageError };

    // One part of a run split across workers: the files whose path hashes to index
    // modulo count.
    struct Shard
    {
        int index = 0;
        int count = 1;
    };

    CommandLine();

    // Reads the arguments, the program's name first. Needs no application object.
    Action parse(const QStringList& arguments);

    // Why the arguments were refused, as one line.
    const QString& error() const { return m_error; }
    // The usage text; needs the application object.
    QString helpText() const;
    static QString versionText();
    // Says on standard error, in one line, why the command cannot be carried out, and
    // answers the exit status for that.
    static int usageError(const QString& message);

    // The paths as given; "-" stands for the paths read from standard input. With --null
    // and no path at all, standard input is the one path.
    const QStringList& paths() const { return m_paths; }
    bool hasOutputFolder() const { return m_parser.isSet(m_output); }
    QString outputFolder() const { return m_parser.value(m_output); }
    // How many optimisers run at a time; 0 means one per processor core.
    int jobs() const { return m_jobs; }
    // The extensions of --extension, given as a comma-separated list, each without the dot
    // people often type before it: ".png" is "png". "*" stands for every file.
    QStringList extensions() const;
    bool json() const { return m_parser.isSet(m_json); }
    bool jsonLines() const { return m_parser.isSet(m_jsonLines); }
    bool flat() const { return m_parser.isSet(m_flat); }
    bool parents() const { return m_parser.isSet(m_parents); }
    bool update() const { return m_parser.isSet(m_update); }
    // --update reads each output it would pass over and makes again one that does not
    // show its source's pixels exactly.
    bool verify() const { return m_parser.isSet(m_verify); }
    bool overwrite() const { return m_parser.isSet(m_overwrite); }
    bool dryRun() const { return m_parser.isSet(m_dryRun); }
    bool preserve() const { return m_parser.isSet(m_preserve); }
    bool quiet() const { return m_parser.isSet(m_quiet); }
    bool verbose() const { return m_parser.isSet(m_verbose); }
    bool failuresExitZero() const { return m_parser.isSet(m_failuresExitZero); }
    // Standard input holds paths ended by NUL bytes rather than lines.
    bool nullSeparated() const { return m_parser.isSet(m_null); }
    const Shard& shard() const { return m_shard; }
    // The PNG engine's effort, 1 (fastest) to 4 (smallest); 0 with --optipng, which runs
    // the program folder's optimiser as the window does.
    int level() const { return m_level; }
    static constexpr int kDefaultLevel = 2;
    // --level or --optipng was given: the window then takes level() for this session.
    bool levelGiven() const;

private:
    Action refuse(const QString& error);
    QString repeatedOption() const;
    QString conflict() const;
    QString readLevel();
    bool readShard();
    QString extensionProblem() const;

    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_batch;
    QCommandLineOption m_output;
    QCommandLineOption m_jobsOption;
    QCommandLineOption m_extension;
    QCommandLineOption m_json;
    QCommandLineOption m_jsonLines;
    QCommandLineOption m_flat;
    QCommandLineOption m_parents;
    QCommandLineOption m_update;
    QCommandLineOption m_verify;
    QCommandLineOption m_overwrite;
    QCommandLineOption m_dryRun;
    QCommandLineOption m_preserve;
    QCommandLineOption m_quiet;
    QCommandLineOption m_verbose;
    QCommandLineOption m_failuresExitZero;
    QCommandLineOption m_shardOption;
    QCommandLineOption m_null;
    QCommandLineOption m_levelOption;
    QCommandLineOption m_optipng;
    QStringList m_paths;
    int m_jobs = 0;
    Shard m_shard;
    int m_level = kDefaultLevel;
    QString m_error;
};

} // namespace Cli
