#pragma once

#include <QWidget>

// A progress bar that keeps a double value (a percentage) and a line of text drawn
// over it. Values above 100 are shown as a full bar; the value itself is kept.
class ProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    QString m_text;
};
