#include "gui/Scramble.h"

#include <QByteArray>

namespace Gui {

namespace {

// Shifts every byte by the key byte at its position, the key starting over after its last byte.
template<class Shift> QByteArray shiftBytes(const QByteArray& bytes, const QByteArray& key, Shift shift)
{
    if (key.isEmpty())
        return bytes;
    QByteArray result(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int code = static_cast<uchar>(bytes.at(i));
        const int keyCode = static_cast<uchar>(key.at(i % key.size()));
        result[i] = static_cast<char>(shift(code, keyCode));
    }
    return result;
}

} // namespace

QString ScrambleText(const QString& text, const QString& key)
{
    const QByteArray scrambled = shiftBytes(text.toUtf8(), key.toUtf8(), [](int code, int keyCode) {
        const int v = code + keyCode;
        return v > 255 ? v - 255 : v;
    });
    return QString::fromLatin1(scrambled);
}

QString UnscrambleText(const QString& text, const QString& key)
{
    // A character above 255 cannot come from ScrambleText; toLatin1() reads it as "?".
    const QByteArray plain = shiftBytes(text.toLatin1(), key.toUtf8(), [](int code, int keyCode) {
        const int v = code - keyCode;
        return v < 1 ? v + 255 : v;
    });
    return QString::fromUtf8(plain);
}

} // namespace Gui
