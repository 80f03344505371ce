// Takes the screenshots of the documentation on a real display (run it under xvfb-run, see scripts/screenshots.sh):
// the main window with a few workbooks listed, the main window during a run with its progress bar, the range prompt
// docked in the workbook window, the chart of Options > Which Percentage?, the results panel of a run waiting for review (a group unfolded, one of its cells
// chosen), and the workbook window after the save. Works on copies of the sample workbooks, with settings in a
// temporary folder.
#include "ui/FileListWidget.h"
#include "ui/Form1.h"
#include "ui/PercentageChart.h"
#include "ui/RangePromptDialog.h"
#include "ui/ResultsPanel.h"
#include "ui/WorkbookWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QAction>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

using namespace veltrane;
using namespace veltrane::ui;

namespace {

class QuietMessages : public MessageSink
{
public:
    MessageResult show(const std::string &text, const std::string &, MessageIcon, MessageButtons) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return MessageResult::Ok;
    }
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(const QPixmap &pixmap, const QString &path)
{
    const bool ok = pixmap.save(path, "PNG");
    std::fprintf(stderr, "%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), pixmap.width(),
                 pixmap.height());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <sample folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QDir samples(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out);

    QTemporaryDir settingsFolder;
    QTemporaryDir work;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QStringList copies;
    for (const QString &name : samples.entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name)) {
        const QString copy = work.filePath(name);
        QFile::copy(samples.filePath(name), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        copies << copy;
    }
    const QString demo = work.filePath(QStringLiteral("People-Names.xlsx"));
    if (!QFile::exists(demo)) {
        std::fprintf(stderr, "People-Names.xlsx is missing from %s\n", argv[2]);
        return 2;
    }

    QuietMessages messages;
    Form1Services services;
    services.programFolder = work.path();
    services.messages = &messages;
    services.random = [] { return 0.5; };
    services.endProgram = [] {};
    Form1 form(services);
    if (!form.Form_Load())
        return 1;
    form.showCentred();
    for (const QString &copy : copies)
        form.ListView1->addItem(copy);
    settle(600);
    bool ok = save(form.grab(), out + QStringLiteral("/main-window.png"));

    form.ListView1->clear();
    form.ListView1->addItem(demo);
    int prompts = 0;
    QObject::connect(&form.workbookWindows(), &WorkbookWindows::promptShown, &form, [&](RangePromptDialog *prompt) {
        ++prompts;
        auto *window = qobject_cast<WorkbookWindow *>(prompt->parentWidget());
        QTimer::singleShot(400, prompt, [&, prompt, window] {
            QTableView *table = window->table();
            const auto *model = table->model();
            const QItemSelection names(model->index(1, 0), model->index(prompts == 1 ? 1 : 25, 0));
            table->selectionModel()->select(names, QItemSelectionModel::ClearAndSelect);
            settle(400);
            if (prompts == 2) {
                ok = save(window->grab(), out + QStringLiteral("/range-prompt.png")) && ok;
                // Options > Which Percentage? for the same selection, the pointer over the 85 % bar.
                form.whichPercentageAction->trigger();
                auto *chartDialog = form.findChild<PercentageChartDialog *>();
                while (chartDialog && chartDialog->surveying())
                    settle(100);
                ok = chartDialog && ok;
                if (chartDialog) {
                    settle(300);
                    PercentageChart *chart = chartDialog->chart();
                    const QPointF at = chart->barColumn(85).center();
                    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                     Qt::NoModifier);
                    QApplication::sendEvent(chart, &move);
                    settle(300);
                    ok = save(chartDialog->grab(), out + QStringLiteral("/percentage-chart.png")) && ok;
                    chartDialog->close();
                }
            }
            prompt->okButton()->click();
        });
    });
    // The run waits for review: the panel with its second group unfolded and a cell of it chosen, then Save.
    int reviews = 0;
    form.reviewBeforeSavingAction->trigger();
    QObject::connect(&form.workbookWindows(), &WorkbookWindows::resultsShown, &form,
                     [&](WorkbookWindow *window, bool review) {
                         ++reviews;
                         ResultsPanel *panel = window->resultsPanel();
                         QTimer::singleShot(400, panel, [&, window, panel, review] {
                             const ResultsModel *model = panel->model();
                             const QModelIndex group = model->index(std::min(1, model->rowCount() - 1), 0);
                             panel->tree()->expand(group);
                             const QModelIndex cell = model->index(std::min(1, model->rowCount(group) - 1), 0, group);
                             panel->tree()->setCurrentIndex(cell);
                             emit panel->tree()->clicked(cell);
                             settle(400);
                             ok = save(window->grab(), out + QStringLiteral("/results-panel.png")) && ok;
                             if (review)
                                 panel->saveButton()->click();
                         });
                     });
    QObject::connect(&form.workbookWindows(), &WorkbookWindows::windowClosing, &form, [&](WorkbookWindow *window) {
        window->table()->clearSelection();
        settle(300);
        ok = save(window->grab(), out + QStringLiteral("/workbook-window.png")) && ok;
    });
    // The main window while the comparison works: the bar below "Start Comparing" part of the way.
    bool runShot = false;
    QObject::connect(form.runProgress, &QProgressBar::valueChanged, &form, [&](int value) {
        if (runShot || value < 30 || prompts < 2)
            return;
        runShot = true;
        ok = save(form.grab(), out + QStringLiteral("/main-window-run.png")) && ok;
    });
    form.PushButton2->click();
    return ok && prompts == 2 && reviews == 1 && runShot ? 0 : 1;
}
