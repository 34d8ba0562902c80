#include "gui/ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace Gui {

ProgressBar::ProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 100 * kStepsPerPercent);
    QProgressBar::setValue(0);
    setAlignment(Qt::AlignCenter);
    setTextVisible(true);
}

void ProgressBar::setValue(double value)
{
    m_value = value;
    const double shown = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
    QProgressBar::setValue(qRound(shown * kStepsPerPercent));
}

void ProgressBar::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Screen readers take a progress bar's value as its number; the text reaches them as its name.
    setAccessibleName(text);
    update();
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    // As QProgressBar paints itself, except that a long file name loses its middle rather
    // than being cut off at both ends.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.text = fontMetrics().elidedText(option.text, Qt::ElideMiddle, std::max(0, width() - 12));
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace Gui
