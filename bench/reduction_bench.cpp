// Times one whole reduction run, from the press of "Start Reducing" to "Done.", with the
// window never shown. Prints the time in seconds on one line.
//
// Usage: reduction_bench <folder holding the optimiser> <output folder> <source>...

#include "app/Form1.h"
#include "filelist/FileList.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

namespace {

// The desktop reduced to what a run needs: the program folder, and messages recorded
// instead of shown.
class BenchPlatform : public Platform
{
public:
    explicit BenchPlatform(QString programFolder)
        : m_programFolder(std::move(programFolder))
    {
    }

    QString setting(const QString&, const QString& defaultValue = {}) override { return defaultValue; }
    bool hasSetting(const QString&) override { return false; }
    void saveSetting(const QString&, const QString&) override { }
    QString applicationTitle() const override { return QStringLiteral("Tamberlow"); }
    void setApplicationTitle(const QString&) override { }
    void messageBox(const QString& text) override { messages.append(text); }
    void errorReportBox(const QString& text) override { messages.append(text); }
    bool askYesNo(const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFilesDialog(QWidget*, const QString&, const QString&) override { return {}; }
    QString folderDialog(QWidget*, const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }
    QString programFolder() const override { return m_programFolder; }
    QString desktopFolder() const override { return {}; }
    double randomFraction() override { return 0.5; }
    void endProgram() override { std::_Exit(0); }

    QStringList messages;

private:
    QString m_programFolder;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: reduction_bench <optimiser folder> <output folder> <source>...\n");
        return 2;
    }
    BenchPlatform platform(args.at(1));
    Form1 form(platform);
    form.Text1->setText(args.at(2));
    FileList(form.ListView1).append(args.mid(3));

    QElapsedTimer clock;
    clock.start();
    form.PushButton2_Click();
    const double seconds = clock.nsecsElapsed() / 1e9;

    if (platform.messages != QStringList {QStringLiteral("Done.")}) {
        std::fprintf(stderr, "the run did not end cleanly: %s\n", qPrintable(platform.messages.join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%.4f\n", seconds);
    return 0;
}
