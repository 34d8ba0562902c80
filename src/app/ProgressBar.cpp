/*
 * Paints the bar itself: a rounded frame, then a fill in proportion to the value clamped to 0 to
 * 100, then the text centred over both. Each setter repaints only when its value really changes.
 */
#include "app/ProgressBar.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

ProgressBar::ProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

void ProgressBar::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void ProgressBar::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // The half-pixel inset puts the one-pixel antialiased outline on pixel centres.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(frame, 3, 3);

    // For example, 37.5 fills 0.375 of the inner width, and 150 fills all of it.
    const double share = std::clamp(m_value, 0.0, 100.0) / 100.0;
    if (share > 0) {
        QRectF filled = frame.adjusted(1, 1, -1, -1);
        filled.setWidth(filled.width() * share);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight).lighter(130));
        painter.drawRoundedRect(filled, 2, 2);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    // Six pixels of margin on each side, hence width() - 12 as the width for eliding.
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_text, Qt::ElideMiddle, width() - 12));
}
