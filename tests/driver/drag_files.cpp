// A stand-in for a file manager: a small window that starts dragging the given files as
// soon as a mouse button is pressed on it, as a user dragging them out of a file manager
// would. Prints the drop action the target answered ("copy", "move", "link" or "none")
// when the files are dropped, and stays a few seconds more, as the target fetches the
// dropped data from it after the drop.
//
// Usage: drag_files <path>...
//        drag_files --text <text>      drags plain text instead

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget
{
public:
    DragSource(QList<QUrl> urls, QString text)
        : m_urls(std::move(urls))
        , m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("drag source"));
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        if (m_urls.isEmpty())
            data->setText(m_text);
        else
            data->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        const char* name = action == Qt::CopyAction ? "copy"
            : action == Qt::MoveAction              ? "move"
            : action == Qt::LinkAction              ? "link"
                                                    : "none";
        std::printf("%s\n", name);
        std::fflush(stdout);
        QTimer::singleShot(10000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> m_urls;
    QString m_text;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QList<QUrl> urls;
    QString text;
    if (args.size() == 2 && args.first() == QLatin1String("--text")) {
        text = args.last();
    } else {
        for (const QString& path : args)
            urls.append(QUrl::fromLocalFile(path));
    }
    if (urls.isEmpty() && text.isEmpty()) {
        std::fprintf(stderr, "usage: drag_files <path>... | drag_files --text <text>\n");
        return 2;
    }
    DragSource source(urls, text);
    source.setGeometry(0, 0, 200, 100);
    source.show();
    return app.exec();
}
