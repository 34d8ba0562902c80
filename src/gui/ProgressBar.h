#pragma once

#include <QProgressBar>

namespace Gui {

// A progress bar that keeps a double value (a percentage) and shows a line of text of
// the program's choosing in place of the percentage. It is a QProgressBar underneath, on a
// fine range, so the style draws it, a style sheet can address it, and screen readers see
// a progress bar with its value and its text. Values above 100 are kept but shown full.
class ProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    // Steps of the underlying range per percent.
    static constexpr int kStepsPerPercent = 100;

    explicit ProgressBar(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString text() const override { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    QString m_text;
};

} // namespace Gui
