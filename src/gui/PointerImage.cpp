#include "gui/PointerImage.h"

#include "core/AppError.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace Gui {

namespace {

// ICONDIR (6 bytes) then the first ICONDIRENTRY; in a cursor file (type 2) the entry's
// planes and bit-count fields hold the hot spot.
QPoint cursorHotSpot(const QByteArray& header)
{
    if (header.size() < 14)
        return {-1, -1};
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    if (qFromLittleEndian<quint16>(bytes + 2) != 2)
        return {-1, -1};
    return {qFromLittleEndian<quint16>(bytes + 10), qFromLittleEndian<quint16>(bytes + 12)};
}

} // namespace

QCursor loadPointerImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::AppError(Core::ErrorNumber::FileNotFound, QStringLiteral("File not found"));
    const QByteArray data = file.readAll();
    // The ICO reader only accepts icon files; a cursor file differs in its type field.
    QByteArray asIcon = data;
    if (asIcon.size() >= 4 && asIcon.at(2) == 2)
        asIcon[2] = 1;
    QImage image = QImage::fromData(asIcon, "ICO");
    if (image.isNull())
        image = QImage::fromData(data);
    if (image.isNull())
        throw Core::AppError(Core::ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture"));
    const QPoint hotSpot = cursorHotSpot(data);
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

} // namespace Gui
