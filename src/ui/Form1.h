// Form1, the main window: a menu bar (Options, Tools, Help) above the file list and its buttons, the percentage and
// mode boxes, "Help" and "Start Comparing". Loading it runs the start-up sequence; closing it ends the program.
#pragma once

#include "WorkbookWindows.h"

#include "batch/ProgressReadout.h"

#include "files/Settings.h"
#include "host/AppConfig.h"
#include "host/Host.h"
#include "host/Messages.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;

namespace veltrane::batch {
class BatchRun;
struct BatchRunServices;
}

namespace veltrane::ui {

class FileListController;
class FileListWidget;
class MatchOptionsMenu;
class PercentageChartDialog;
class WindowMessages;

inline const QString kModeOneRange = QStringLiteral("Find Fuzzy Duplicates Within One Selection (Range)");
inline const QString kModeTwoRanges = QStringLiteral("Find Fuzzy Duplicates By Comparing Two Selections (Ranges)");
inline const QString kListViewTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full "
    "names.");

// What the window is built with. Every member has a sound default; the program and the tests set what they need.
struct Form1Services
{
    QString programFolder;                    // the program's data: drag.ico, HAND-M.CUR, the skin x/o.cjs
    QString sampleHome;                       // the folder whose "Samples" are the user's; programFolder when empty
    AppConfig config{};                       // support and vendor page addresses
    std::string productName{kProductName};    // caption and the source of the application title
    // The spreadsheet host, given the window's range prompt and observer; the embedded workbook engine by default.
    std::function<std::unique_ptr<host::ApplicationFactory>(host::RangePrompt *, host::HostObserver *)> makeFactory;
    std::function<void()> recordSampleFiles;  // records the sample workbooks into Snapshot; nothing when unset
    std::function<double()> random;           // 0 <= r < 1 for the vendor page draw; clock-seeded by default
    std::function<void(const QUrl &)> openUrl; // QDesktopServices::openUrl by default
    // Ends the program when the window closes. By default the event loop quits, or, when a run or an import is
    // working inside its own loops, the process ends at once so none of their remaining steps run.
    std::function<void()> endProgram;
    MessageSink *messages = nullptr;          // the window's message boxes by default
};

class Form1 : public QWidget, public BusyPointer, public ComparisonTexts, public Yielder, public ProgressSink
{
    Q_OBJECT
public:
    enum class Pointer
    {
        Default,
        Custom,
        Busy
    };

    explicit Form1(Form1Services services, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence. False when the program ends during it (no spreadsheet host): the window is not shown.
    bool Form_Load();
    void showCentred();

    // Busy pointer. A run, a folder import and the removal of marks hold it each on its own: it shows while any
    // holds it, so the end of one does not release another. The window itself is the run's hold; importPointer() is
    // the import's.
    void setBusy(bool busy) override;
    bool isBusy() const override { return runBusy_ || importBusy_ || removingMarks_; }
    BusyPointer &importPointer() { return importPointer_; }
    Pointer pointer() const { return pointer_; }
    QCursor customCursor() const { return customCursor_; }
    bool hasHandCursor() const { return handCursorLoaded_; }

    // The texts the comparison reads.
    std::u16string modeText() override;
    std::u16string percentageText() override;

    // Keeps the window responsive during long work: lets pending events run at most once per time slice. During a
    // run, both this and checkpoint() stop the workbook in hand (throw Cancellation) once the user closed its window
    // or answered Yes to Esc's question there.
    void yield() override;
    void checkpoint() override;
    static constexpr int kYieldSliceMs = 10;

    // Progress of a run: "File i of N" and the share of pairs compared on the bar below "Start Comparing"; the
    // workbook window's status line reads "File 2 of 5: 37% (15.4M of 900M pairs), 0:02 elapsed, 0:04 left".
    void fileStarted(int index, int count, const std::string &path) override;
    void pairsDone(std::uint64_t done, std::uint64_t total) override;
    void fileFinished(int index, int count) override;
    QString progressText() const { return progressText_; }

    const std::string &applicationTitleText() const { return applicationTitle_; }
    bool skinned() const { return skinned_; }
    bool workInProgress() const;
    WorkbookWindows &workbookWindows() { return windows_; }
    host::ApplicationFactory *factory() const { return factory_.get(); }
    MessageSink &messages() { return *messages_; }
    FileListController *fileListController() const { return controller_; }

    FileListWidget *ListView1 = nullptr;
    QPushButton *PushButton1 = nullptr; // Add Excel Files
    QPushButton *PushButton2 = nullptr; // Start Comparing
    QPushButton *PushButton3 = nullptr; // Load Sample/Example Files
    QPushButton *PushButton4 = nullptr; // Help
    QPushButton *PushButton5 = nullptr; // Add All Excel Files In Folder
    QPushButton *PushButton7 = nullptr; // Clear List
    QGroupBox *Frame1 = nullptr;        // Option
    QGroupBox *Frame2 = nullptr;        // percentage
    QLineEdit *Text1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QProgressBar *runProgress = nullptr;

    // The menu bar above the controls, which keep their places relative to each other below it.
    QMenuBar *menuBar = nullptr;
    QAction *reviewBeforeSavingAction = nullptr; // Options: each workbook waits for Save or Discard
    MatchOptionsMenu *matchOptionsMenu = nullptr; // Options: Ignore Case, Accents, Extra Spaces, Punctuation, Word Order
    QAction *whichPercentageAction = nullptr;     // Options: the chart of cells marked per percentage
    QAction *removeMarksAction = nullptr;        // Tools: Remove Marks From Listed Workbooks
    QAction *lastResultsAction = nullptr;        // Tools: the results of the last comparison, over the workbook
    QAction *settingsFolderAction = nullptr;     // Tools: Open Settings Folder
    QAction *tipAction = nullptr;                // Help: the tip "Help" shows
    QAction *aboutAction = nullptr;              // Help: About, with the version
    int menuBarHeight() const { return menuBarHeight_; }

public slots:
    void PushButton2_Click();
    void PushButton4_Click();
    bool Text1_LostFocus(); // the percentage check; false when the message was shown
    void setReviewBeforeSaving(bool review);
    void openSettingsFolder();
    void showAbout();
    void showLastResults();
    // The chart of how many of the selected cells each percentage would mark, for the open workbook window.
    void showWhichPercentage();
    // Takes Veltrane's marks out of every listed workbook after a Yes to the question, then shows one summary.
    void removeMarksFromListedWorkbooks();

signals:
    void settingWritten(const QString &key, const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void buildMenuBar();
    batch::BatchRunServices runServices();
    void surveySelection(WorkbookWindow *window, const QString &reference1, const QString &reference2);
    void updateToolsMenu();
    void writeSetting(const QString &key, const QString &value);
    void setPointer(Pointer pointer);
    void hover(Pointer pointer);
    void applySkin();
    void vendorPageDraw();
    void endProgram();
    void honourStop();

    Form1Services services_;
    std::unique_ptr<WindowMessages> windowMessages_;
    MessageSink *messages_;
    files::Settings settings_;
    WorkbookWindows windows_;
    std::unique_ptr<host::ApplicationFactory> factory_;
    std::unique_ptr<batch::BatchRun> run_;
    FileListController *controller_ = nullptr;
    std::vector<host::ApplicationPtr> viewers_; // instances holding a workbook opened to show earlier results
    QPointer<PercentageChartDialog> percentageChart_;
    QPointer<RangePromptDialog> secondRangePrompt_;
    int menuBarHeight_ = 0;

    class ImportPointer : public BusyPointer
    {
    public:
        explicit ImportPointer(Form1 &form) : form_(form) {}
        void setBusy(bool busy) override;
        bool isBusy() const override { return form_.isBusy(); }

    private:
        Form1 &form_;
    };
    void showBusy();

    Pointer pointer_ = Pointer::Default;
    bool runBusy_ = false;
    bool importBusy_ = false;
    bool removingMarks_ = false;
    ImportPointer importPointer_{*this};
    QCursor customCursor_{Qt::ArrowCursor};
    bool handCursorLoaded_ = false;
    bool skinned_ = false;
    bool ended_ = false;
    bool centred_ = false;
    bool checkingPercentage_ = false;
    bool swallowPress_ = false;
    std::string applicationTitle_;
    QElapsedTimer yieldClock_;
    QString progressFile_;
    QString progressText_;
    batch::ProgressReadout readout_; // started by a file's first pairs: the time in its prompts does not count
    bool readoutStarted_ = false;
    QElapsedTimer statusClock_; // the status line takes the figures a few times a second
};

} // namespace veltrane::ui
