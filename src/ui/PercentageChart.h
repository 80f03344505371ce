// "Which Percentage?": how many cells a run would mark at each percentage from 50 to 100, for the cells selected in
// a workbook window, as a small bar chart. The current percentage's bar stands out; hovering a bar tells its cells and
// groups; clicking it chooses that percentage.
#pragma once

#include "engine/Survey.h"
#include "host/AppConfig.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QThread;

namespace veltrane::ui {

// The areas of a selection reference, each a reference of its own: "'A, b'!$A$1:$A$4,Sheet1!$C$1" gives two (a
// comma inside a quoted sheet name stays with its area).
QStringList referenceAreas(const QString &reference);

class PercentageChart : public QWidget
{
    Q_OBJECT
public:
    explicit PercentageChart(QWidget *parent = nullptr);

    void setRows(std::vector<engine::SurveyRow> rows);
    const std::vector<engine::SurveyRow> &rows() const { return rows_; }
    const engine::SurveyRow *row(int percent) const; // nullptr when the chart has no bar for it
    void setCurrent(int percent);                    // 0: no bar is the current one
    int current() const { return current_; }

    // The column a bar stands in (the place to hover or click), empty when there is no bar for the percentage.
    QRect barColumn(int percent) const;
    int percentAt(QPoint point) const; // 0 outside every bar's column

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void percentageChosen(int percent);
    void hoveredChanged(int percent); // 0 when the pointer leaves the bars

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect plotArea() const;
    void setHovered(int percent);

    std::vector<engine::SurveyRow> rows_;
    int current_ = 0;
    int hovered_ = 0;
};

// The chart in a window of its own. The cells of the ranges are read when it is made, on the window's thread; the
// counting runs on a worker thread meanwhile the dialog shows that it is busy. What the survey reports goes to
// messages once it is done.
class PercentageChartDialog : public QDialog
{
    Q_OBJECT
public:
    struct Survey
    {
        host::Range &range1;
        host::Range *range2 = nullptr; // nullptr in one-range mode
        engine::MatchOptions options{};
        QString description;           // which cells, for the heading: "Sheet1!$A$1:$A$40"
    };
    PercentageChartDialog(const Survey &survey, int current, MessageSink &messages, const AppConfig &config,
                          QWidget *parent = nullptr);
    ~PercentageChartDialog() override; // waits for a survey still counting

    PercentageChart *chart() const { return chart_; }
    bool surveying() const;
    void setCurrent(int percent);

signals:
    void percentageChosen(int percent);
    void surveyFinished();

private:
    struct Job;
    void finish();
    void describe(int percent);

    std::shared_ptr<Job> job_;
    QThread *worker_ = nullptr;
    MessageSink &messages_;
    PercentageChart *chart_;
    QLabel *status_;
    QProgressBar *busy_;
};

} // namespace veltrane::ui
