/*
 * Checks the text-only path helpers GetFolderPart, GetFileNamePart, StripExtension and
 * NormalizePath against expected strings, one table row at a time. Each _data slot fills a table,
 * mostly through the columns and row helpers, and Qt Test then runs the slot of the same name once
 * per row. That slot fetches the row by column name and compares the helper's result. The names
 * declared in columns must therefore match the QFETCH names exactly.
 */
#include "core/files/PathText.h"

#include <QTest>

// The path helpers on the text alone: the backslash rules of the desktop program, passed
// '\\' explicitly so they hold on every platform, and the same rules with '/'.
class TestPathText : public QObject
{
    Q_OBJECT

private:
    // Declares the three columns shared by three tables; the StripExtension table declares its own
    // two because that helper takes no separator.
    static void columns()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("expected");
    }
    // The separator comes in as a plain char, so rows can write '\\' or '/' literally, and is
    // widened to QChar here; values must be streamed in the column order path, separator,
    // expected.
    static void row(const char* name, const QString& path, char separator, const QString& expected)
    {
        QTest::newRow(name) << path << QChar::fromLatin1(separator) << expected;
    }

private Q_SLOTS:
    void getFolderPart_data()
    {
        columns();
        row("backslash: file in folder", R"(C:\a\b.png)", '\\', R"(C:\a\)");
        // A name with no separator has no folder part, so the result is empty rather than the name
        // or a dot.
        row("backslash: bare name", "b.png", '\\', "");
        // Text ending in the separator is all folder; row 51 expects the matching file name part
        // to be empty.
        row("backslash: folder keeps its backslash", R"(C:\a\)", '\\', R"(C:\a\)");
        row("backslash: empty", "", '\\', "");
        row("backslash: slashes are not separators", "/home/u/b.png", '\\', "");
        row("slash: file in folder", "/home/u/b.png", '/', "/home/u/");
        // The folder part keeps its trailing separator, so the root alone gives back "/".
        row("slash: root", "/", '/', "/");
        row("slash: bare name", "b.png", '/', "");
        // Only the separator passed in counts, so a Windows-style path has no folder part under
        // '/'.
        row("slash: backslashes are not separators", R"(C:\a\b.png)", '/', "");
    }
    void getFolderPart()
    {
        QFETCH(QString, path);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(Main::GetFolderPart(path, separator), expected);
    }

    void getFileNamePart_data()
    {
        columns();
        row("backslash: file in folder", R"(C:\a\b.png)", '\\', "b.png");
        row("backslash: bare name", "b.png", '\\', "b.png");
        row("backslash: folder", R"(C:\a\)", '\\', "");
        row("backslash: empty", "", '\\', "");
        row("slash: file in folder", "/home/u/b.png", '/', "b.png");
        row("slash: folder", "/home/u/", '/', "");
        // Under '/', the whole backslash path is one file name.
        row("slash: backslashes are not separators", R"(C:\a\b.png)", '/', R"(C:\a\b.png)");
    }
    void getFileNamePart()
    {
        QFETCH(QString, path);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(Main::GetFileNamePart(path, separator), expected);
    }

    void stripExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        auto add = [](const char* name, const QString& path, const QString& expected) {
            QTest::newRow(name) << path << expected;
        };
        add("one dot", "photo.png", "photo");
        add("last dot only", "a.b.png", "a.b");
        add("no dot", "README", "README");
        // A dot at the very start does not begin an extension, so ".png" stays whole; in "..png"
        // the last dot is at index 1, leaving ".".
        add("dot in first place", ".png", ".png");
        add("two leading dots", "..png", ".");
        add("trailing dot", "a.", "a");
        // The helper looks only for the last dot and ignores separators, so when the file name has
        // no dot, the cut falls inside the folder name.
        add("dot in a folder name", R"(C:\my.dir\file)", R"(C:\my)");
        add("dot in a slash folder name", "/home/my.dir/file", "/home/my");
        add("empty", "", "");
    }
    void stripExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(Main::StripExtension(path), expected);
    }

    void normalizePath_data()
    {
        columns();
        row("backslash: doubled inside", R"(C:\a\\b.png)", '\\', R"(C:\a\b.png)");
        // Inside the path, a pair shrinks to one, but any longer run shrinks to exactly two.
        row("backslash: run of three becomes two", R"(C:\a\\\b)", '\\', R"(C:\a\\b)");
        row("backslash: run of four becomes two", R"(C:\a\\\\b)", '\\', R"(C:\a\\b)");
        // A leading pair is kept as the network prefix, while the inner pair still shrinks to one.
        row("backslash: network path kept", R"(\\server\share\\x.png)", '\\', R"(\\server\share\x.png)");
        // A single leading backslash is widened to the two-character prefix.
        row("backslash: one leading becomes two", R"(\server\x.png)", '\\', R"(\\server\x.png)");
        row("backslash: four leading become two", R"(\\\\x)", '\\', R"(\\x)");
        row("backslash: leading run and inner run", R"(\\\x\\\y)", '\\', R"(\\x\\y)");
        // A lone backslash is a leading run, so it too becomes two.
        row("backslash: one backslash only", R"(\)", '\\', R"(\\)");
        row("backslash: five backslashes only", R"(\\\\\)", '\\', R"(\\)");
        row("backslash: empty", "", '\\', "");
        row("backslash: slashes untouched", "//x//y", '\\', "//x//y");
        row("slash: doubled inside", "/home//u", '/', "/home/u");
        // Under '/', there is no network prefix: a leading pair shrinks to one, like a pair inside
        // the path.
        row("slash: leading pair becomes one", "//x", '/', "/x");
        row("slash: run of three becomes two", "/a///b", '/', "/a//b");
        // Runs of three or more become two even at the start, so "///" and "////" both give "//".
        row("slash: three only", "///", '/', "//");
        row("slash: four only", "////", '/', "//");
        row("slash: relative", "a//b", '/', "a/b");
        row("slash: clean path unchanged", "/home/u/a.png", '/', "/home/u/a.png");
        row("slash: empty", "", '/', "");
        row("slash: backslashes untouched", R"(C:\a\\b)", '/', R"(C:\a\\b)");
    }
    void normalizePath()
    {
        QFETCH(QString, path);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(Main::NormalizePath(path, separator), expected);
    }
};

// No application object is created; the helpers work on strings alone.
QTEST_APPLESS_MAIN(TestPathText)
#include "tst_pathtext.moc"
