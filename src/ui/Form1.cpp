// The main window and its start-up sequence.
#include "Form1.h"

#include "FileListController.h"
#include "FileListWidget.h"
#include "Main.h"
#include "MatchOptionsMenu.h"
#include "PercentageChart.h"
#include "RemoveMarks.h"
#include "WindowMessages.h"

#include "batch/BatchRun.h"
#include "engine/LeadingNumber.h"
#include "files/Samples.h"
#include "host/Error.h"
#include "host/ErrorTrap.h"
#include "host/IsInstalled.h"
#include "host/xlsx/XlsxHost.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace veltrane::ui {

namespace {

// The client area in pixels; each equals its twip size divided by 15 (8040 / 15 = 536, 6465 / 15 =
// 431). buildControls adds the progress strip and the menu bar's height to the window's height.
constexpr int kClientWidth = 536;  // 8040 twips
constexpr int kClientHeight = 431; // 6465 twips
// Below "Start Comparing" a strip holds the run's progress bar at its full height.
constexpr int kProgressGap = 4;
// The strip is 4 + 20 = 24 pixels. It is added to the fixed window height so the bar never covers
// a control.
constexpr int kProgressHeight = 20;
constexpr int kProgressStrip = kProgressGap + kProgressHeight;
// The least time between two status updates of the workbook windows in pairsDone. The call where
// done reaches total always updates.
constexpr int kStatusIntervalMs = 250;

// Converts a rectangle given in twips, each coordinate through twips(). Callers then move it down
// by the menu bar's height.
QRect twipsRect(int left, int top, int width, int height)
{
    return {twips(left), twips(top), twips(width), twips(height)};
}

// Only the word true counts as on, in any case and with surrounding blanks. An empty or any other
// stored value is off, so " TRUE " is on and "1" is off.
bool settingIsOn(const QString &value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The percentage box as a bar of the percentage chart: its whole number when it passes the check, else none (0).
int chartPercentage(const QString &text)
{
    // A percentage that fails the check shows no bar.
    if (!engine::percentagePasses(text.toStdU16String()))
        return 0;
    // The number is read from the start of the text. A leading value with a fraction, such as
    // 75.5, gives 0, since only whole numbers name a bar.
    const double value = engine::leadingNumber(text.toStdU16String());
    return value == std::floor(value) ? static_cast<int>(value) : 0;
}

// The file list as the run reads it: the number of items once, each item's text when its turn comes.
class ListViewFiles : public batch::FileList
{
public:
    // Held through a QPointer, so a list deleted during the run reads as null instead of dangling.
    explicit ListViewFiles(FileListWidget *list) : list_(list) {}
    // A list that is gone counts as empty, so the run sees no files.
    int count() override { return list_ ? list_->count() : 0; }
    std::string item(int index) override
    {
        // Indexes count from 1, as FileListWidget::item does. An index past the current count
        // throws error 9 rather than giving the empty text the widget would return; this happens,
        // for example, after items are removed during a yield.
        if (!list_ || index < 1 || index > list_->count())
            throw Error(9, "Subscript out of range");
        // Converted with toStdString, which gives UTF-8.
        return list_->item(index).toStdString();
    }

private:
    QPointer<FileListWidget> list_;
};

} // namespace

// The window has a fixed size, with only a title, a system menu and the minimise and close
// buttons. When the services bring no message sink, messages go to a WindowMessages that shows its
// boxes over this window.
Form1::Form1(Form1Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(std::move(services)), windowMessages_(std::make_unique<WindowMessages>(this)),
      messages_(services_.messages ? services_.messages : windowMessages_.get())
{
    // Services left empty are filled with defaults before any use: the XLSX factory, a
    // clock-seeded random source and the desktop's URL opener.
    if (!services_.makeFactory)
        services_.makeFactory = [](host::RangePrompt *prompt, host::HostObserver *observer) {
            return std::unique_ptr<host::ApplicationFactory>(
                std::make_unique<xlsx::XlsxApplicationFactory>(prompt, observer));
        };
    if (!services_.random)
        services_.random = clockSeededRandom();
    if (!services_.openUrl)
        services_.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // The title starts as the bare product name; Form_Load replaces it with applicationTitle().
    applicationTitle_ = services_.productName;

    // windows_ serves as both the range prompt and the host observer of the applications this
    // factory makes.
    factory_ = services_.makeFactory(&windows_, &windows_);
    // Built before buildControls has made the options menu, so this first run has the default
    // match options. PushButton2_Click builds a new run with the menu's current options.
    run_ = std::make_unique<batch::BatchRun>(runServices());
    buildControls();
}

// Bundles the services for a new BatchRun. This window serves as the busy pointer, the text
// source, the yielder and the progress listener, and windows_ receives the results. The match
// options are taken as a value at this moment, so a later change in the menu reaches only a run
// built afterwards.
batch::BatchRunServices Form1::runServices()
{
    return batch::BatchRunServices{
        .factory = *factory_,
        .messages = *messages_,
        .pointer = *this,
        .texts = *this,
        .yielder = *this,
        .progress = this,
        .config = services_.config,
        .outDir = {},
        .results = &windows_,
        .matchOptions = matchOptionsMenu ? matchOptionsMenu->options() : engine::MatchOptions{},
    };
}

Form1::~Form1()
{
    // The workbook windows are closed before anything else of this window is torn down.
    windows_.closeAll();
    // The list and its buttons hold this window as their busy pointer, message sink and yielder; they go while
    // those are still whole.
    delete controller_;
    controller_ = nullptr;
    // Deleting a child widget removes it from this window's children, so Qt's own teardown of the
    // children does not delete it a second time.
    delete ListView1;
    ListView1 = nullptr;
}

// Creates every control at a fixed place given in twips and shifted down by the menu bar's height.
// Then it wires the buttons, the file list controller and the setting writes. buildMenuBar must
// come first, since its height enters every position and the window's fixed size.
void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    buildMenuBar();
    // The controls stand below the menu bar; the window is taller by the bar's height.
    setFixedSize(kClientWidth, kClientHeight + kProgressStrip + menuBarHeight_);
    setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    setAutoFillBackground(true);
    // The background starts white; applySkin later gives the window and both frames the button
    // face colour when a skin file exists.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Mouse tracking lets mouseMoveEvent see moves with no button held, which the hover pointer
    // needs.
    setMouseTracking(true);

    // Each button sits under the menu bar and never becomes the default for Enter. eventFilter
    // watches it to show the hand pointer and to turn Enter into a click.
    auto button = [this](const char *name, const QString &text, QRect place) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place.translated(0, menuBarHeight_));
        b->setAutoDefault(false);
        b->setMouseTracking(true);
        b->installEventFilter(this);
        return b;
    };
    // Help: the tip message, at the top above the list.
    PushButton4 = button("PushButton4", QStringLiteral("Help"), twipsRect(120, 120, 7800, 405));

    // The list takes this window as its busy pointer, so it refuses removals while the window
    // shows busy.
    ListView1 = new FileListWidget(*this, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twipsRect(120, 630, 7800, 2445).translated(0, menuBarHeight_));
    ListView1->setToolTip(kListViewTip);
    ListView1->setProgramFolder(services_.programFolder);

    PushButton1 = button("PushButton1", QStringLiteral("Add Excel Files"), twipsRect(120, 3180, 3840, 405));
    PushButton5 = button("PushButton5", QStringLiteral("Add All Excel Files In Folder"), twipsRect(4080, 3180, 3840, 405));
    PushButton7 = button("PushButton7", QStringLiteral("Clear List"), twipsRect(120, 3690, 3840, 405));
    PushButton3 = button("PushButton3", QStringLiteral("Load Sample/Example Files"), twipsRect(4080, 3690, 3840, 405));

    // Frames are filled white like the window. eventFilter watches them, so the bare area of a
    // frame gets the default pointer.
    auto frame = [this](const char *name, const QString &title, QRect place) {
        auto *f = new QGroupBox(title, this);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(place.translated(0, menuBarHeight_));
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, Qt::white);
        f->setPalette(p);
        f->setMouseTracking(true);
        f->installEventFilter(this);
        return f;
    };
    Frame2 = frame("Frame2", QStringLiteral("Highlight Cells That Match By This Percent Of Cell Content"),
                   twipsRect(120, 4170, 7800, 800));
    // The percentage box starts at 75, the same default Form_Load reads when no percentage is
    // stored. It is watched so that losing the focus runs the percentage check.
    Text1 = new QLineEdit(QStringLiteral("75"), Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(240, 300, 7335, 345));
    Text1->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    Text1->installEventFilter(this);

    Frame1 = frame("Frame1", QStringLiteral("Option"), twipsRect(120, 5010, 7800, 800));
    // The entries are added in Form_Load, not here.
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(twipsRect(240, 300, 7320, 345));
    Combo1->setEditable(false);

    PushButton2 = button("PushButton2", QStringLiteral("Start Comparing"), twipsRect(120, 5940, 7800, 405));

    // A bar under "Start Comparing" while a run works: the file and the share of pairs compared; its tip names the
    // file's path.
    runProgress = new QProgressBar(this);
    // The bar's top is the bottom of Start Comparing (5940 + 405 twips) plus the 4-pixel gap, so
    // the bar fills the strip added to the window's height.
    runProgress->setObjectName(QStringLiteral("runProgress"));
    runProgress->setGeometry(twips(120), menuBarHeight_ + twips(5940 + 405) + kProgressGap, twips(7800),
                             kProgressHeight);
    runProgress->setRange(0, 100);
    runProgress->setTextVisible(true);
    runProgress->setAlignment(Qt::AlignCenter);
    // Hidden until a run starts a file or marks are being removed.
    runProgress->setVisible(false);

    // Tab goes from the list through the buttons in reading order, then to the percentage, the
    // mode and Start Comparing.
    setTabOrder(ListView1, PushButton4);
    setTabOrder(PushButton4, PushButton1);
    setTabOrder(PushButton1, PushButton5);
    setTabOrder(PushButton5, PushButton7);
    setTabOrder(PushButton7, PushButton3);
    setTabOrder(PushButton3, Text1);
    setTabOrder(Text1, Combo1);
    setTabOrder(Combo1, PushButton2);
    ListView1->setFocus(Qt::OtherFocusReason);

    // From here on, folder drops report their errors through this window's sink and yield through
    // Form1::yield. There honourStop does nothing unless a run's stop is pending.
    ListView1->setWalkServices(*messages_, *this, services_.config);
    // Esc in the workbook window of a running comparison asks first; the box stands over that window.
    windows_.setStopQuestion([this](WorkbookWindow *window) {
        const std::string question = "Stop comparing this workbook?";
        // With an injected message sink the question goes to that sink. Otherwise a temporary
        // WindowMessages is parented to the workbook window, or to this window when none is given,
        // so the box stands over it.
        if (services_.messages)
            return messages_->show(question, applicationTitle_, MessageIcon::Question, MessageButtons::YesNo) ==
                   MessageResult::Yes;
        WindowMessages overWindow(window ? static_cast<QWidget *>(window) : this);
        return overWindow.show(question, applicationTitle_, MessageIcon::Question, MessageButtons::YesNo) ==
               MessageResult::Yes;
    });
    // Samples come from the program folder unless a separate sample folder is given.
    const QString sampleHome = services_.sampleHome.isEmpty() ? services_.programFolder : services_.sampleHome;
    // The controller gets importPointer_ as its busy pointer, so an import sets the window busy
    // through ImportPointer::setBusy, apart from the run's own flag.
    controller_ = new FileListController(this, ListView1, *messages_, importPointer_, *this, services_.config,
                                         sampleHome, this);
    // The four list buttons are handled by the controller; Start Comparing and Help are handled
    // here.
    connect(PushButton1, &QPushButton::clicked, controller_, &FileListController::PushButton1_Click);
    connect(PushButton3, &QPushButton::clicked, controller_, &FileListController::PushButton3_Click);
    connect(PushButton5, &QPushButton::clicked, controller_, &FileListController::PushButton5_Click);
    connect(PushButton7, &QPushButton::clicked, controller_, &FileListController::PushButton7_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);

    // Every change of the two boxes is stored at once; neither value is checked here.
    connect(Combo1, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { writeSetting(files::keys::Option, text); });
    // Both a text change and a user's pick write the mode, so one pick can write the same value
    // twice.
    connect(Combo1, &QComboBox::textActivated, this,
            [this](const QString &text) { writeSetting(files::keys::Option, text); });
    // Every keystroke in the percentage box is written, even a value that Text1_LostFocus would
    // reject.
    connect(Text1, &QLineEdit::textChanged, this,
            [this](const QString &text) { writeSetting(files::keys::Percentage, text); });
}

// Builds the Options, Tools and Help menus. It records the bar's height in menuBarHeight_ for
// buildControls and sets the first enabled state of the Tools entries.
void Form1::buildMenuBar()
{
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setNativeMenuBar(false); // part of the window, above its controls, on every desktop
    menuBar->setFont(QApplication::font(menuBar)); // the desktop's menu font, not the controls' bold Arial
    menuBar->installEventFilter(this);             // the pointer over the bar is the ordinary one

    QMenu *options = menuBar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("optionsMenu"));
    reviewBeforeSavingAction = options->addAction(QStringLiteral("&Review Before Saving"));
    reviewBeforeSavingAction->setObjectName(QStringLiteral("reviewBeforeSavingAction"));
    // Toggling goes to setReviewBeforeSaving, which also stores the choice.
    reviewBeforeSavingAction->setCheckable(true);
    reviewBeforeSavingAction->setToolTip(
        QStringLiteral("After each comparison, show the results and wait for Save or Discard"));
    connect(reviewBeforeSavingAction, &QAction::toggled, this, &Form1::setReviewBeforeSaving);
    options->addSeparator();
    // The match options menu writes each of its settings through writeSetting, so settingWritten
    // is emitted for those too.
    matchOptionsMenu = new MatchOptionsMenu(
        options, [this](const QString &key, const QString &value) { writeSetting(key, value); }, this);
    options->addSeparator();
    whichPercentageAction = options->addAction(QStringLiteral("&Which Percentage?"));
    whichPercentageAction->setObjectName(QStringLiteral("whichPercentageAction"));
    whichPercentageAction->setToolTip(
        QStringLiteral("How many of the cells selected in the workbook window each percentage would mark"));
    connect(whichPercentageAction, &QAction::triggered, this, &Form1::showWhichPercentage);
    // Without this the menu hides the tips of its items.
    options->setToolTipsVisible(true);

    QMenu *tools = menuBar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    removeMarksAction = tools->addAction(QStringLiteral("&Remove Marks From Listed Workbooks..."));
    removeMarksAction->setObjectName(QStringLiteral("removeMarksAction"));
    lastResultsAction = tools->addAction(QStringLiteral("Show &Last Results"));
    lastResultsAction->setObjectName(QStringLiteral("lastResultsAction"));
    tools->addSeparator();
    settingsFolderAction = tools->addAction(QStringLiteral("Open &Settings Folder"));
    settingsFolderAction->setObjectName(QStringLiteral("settingsFolderAction"));
    // The Tools entries are enabled afresh each time the menu opens, besides the updates from
    // showBusy and after a run.
    connect(tools, &QMenu::aboutToShow, this, &Form1::updateToolsMenu);
    connect(removeMarksAction, &QAction::triggered, this, &Form1::removeMarksFromListedWorkbooks);
    connect(lastResultsAction, &QAction::triggered, this, &Form1::showLastResults);
    connect(settingsFolderAction, &QAction::triggered, this, &Form1::openSettingsFolder);

    QMenu *help = menuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    tipAction = help->addAction(QStringLiteral("&Tip"));
    tipAction->setObjectName(QStringLiteral("tipAction"));
    aboutAction = help->addAction(QStringLiteral("&About ") + QString::fromStdString(services_.productName));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    // Tip shows the same message as the Help button.
    connect(tipAction, &QAction::triggered, this, &Form1::PushButton4_Click);
    connect(aboutAction, &QAction::triggered, this, &Form1::showAbout);

    // Taken from the bar's size hint after all menus are added; the window's fixed height and
    // every control's place depend on it.
    menuBarHeight_ = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, kClientWidth, menuBarHeight_);
    // updateToolsMenu reads run_, which the constructor creates before buildControls runs.
    updateToolsMenu();
}

// Removing marks needs the window idle. Showing the last results needs no running run and a
// recorded result.
void Form1::updateToolsMenu()
{
    removeMarksAction->setEnabled(!workInProgress());
    lastResultsAction->setEnabled(!run_->running() && windows_.lastResults().has_value());
}

// Runs from the action's toggled signal and can also be called directly. A direct call with a
// value the action does not show checks the action instead; that re-enters here through toggled,
// which stores the setting, and the outer call returns so it is stored only once.
void Form1::setReviewBeforeSaving(bool review)
{
    windows_.setReviewBeforeSaving(review);
    if (reviewBeforeSavingAction->isChecked() != review) {
        reviewBeforeSavingAction->setChecked(review); // comes back here through toggled
        return;
    }
    // Stored as the text true or false, which settingIsOn reads back in Form_Load.
    writeSetting(files::keys::ReviewBeforeSaving, review ? QStringLiteral("true") : QStringLiteral("false"));
}

// Finds the settings folder by asking QSettings where a user-scope INI store under this
// application name would live. The folder is then opened through the services' URL opener.
void Form1::openSettingsFolder()
{
    const QString application = QString::fromUtf8(kSettingsApplication.data(), kSettingsApplication.size());
    const QSettings store(QSettings::IniFormat, QSettings::UserScope, application, application);
    const QString folder = QFileInfo(store.fileName()).absolutePath();
    QDir().mkpath(folder); // before the first setting is written it may not be there yet
    services_.openUrl(QUrl::fromLocalFile(folder));
}

void Form1::showAbout()
{
    const std::string name = services_.productName;
    // The text uses carriage returns as line breaks. VELTRANE_VERSION is joined to the
    // neighbouring string literals at compile time.
    messages_->show(name + " " VELTRANE_VERSION
                           "\r\rFinds fuzzy duplicate cells in spreadsheet workbooks and marks them in place: a thick "
                           "coloured frame and a fill, one colour per group of matches.",
                    "About " + name, MessageIcon::Information, MessageButtons::Ok);
}

// Opens the workbook of the last results, shows those results in its window and keeps the
// application alive in viewers_ until that window closes.
void Form1::showLastResults()
{
    if (run_->running() || !windows_.lastResults())
        return;
    // A copy, so results recorded later do not change what this window shows.
    const ComparisonResults results = *windows_.lastResults();
    const std::string path = results.path.toStdString();
    // Opened only to be looked at: nothing is claimed, nothing can be saved.
    host::ApplicationPtr app;
    try {
        app = host::OpenWorkbook(*factory_, path, true);
        app->setVisible(true);
    } catch (const Error &error) {
        // A workbook that cannot be opened ends here with a warning, and nothing is kept.
        messages_->show("The workbook '" + path + "' cannot be shown: " + error.description(), applicationTitle_,
                        MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    WorkbookWindow *window = windows_.windowFor(*app);
    // Without a window there is nothing to show, so the application is quit at once rather than
    // kept.
    if (!window) {
        app->quit();
        return;
    }
    windows_.setViewOnly(*app); // closing it stops nothing
    // Holding the pointer in viewers_ keeps the application alive after this method returns; the
    // closing handler drops it.
    viewers_.push_back(app);
    window->showResults(results, false);
    // The window goes to the first marked cell, if there is one.
    if (!results.marks.cells.empty()) {
        const host::MarkedCell &first = results.marks.cells.front();
        window->goToCell(QString::fromStdU16String(first.sheet), first.row, first.column);
    }
    // The lambda holds its own copy of the pointer. When the window closes, it quits the
    // application and erases that pointer from viewers_ by value.
    connect(window, &WorkbookWindow::closing, this, [this, app] {
        app->quit();
        std::erase(viewers_, app);
    });
}

// Picks a workbook window, checks that it has a selection and surveys it. In the two-ranges mode
// the second range comes from a second selected area or from a prompt.
void Form1::showWhichPercentage()
{
    const std::string title = "Which Percentage?";
    // The workbook window of the waiting range prompt, else one that is open.
    WorkbookWindow *window = nullptr;
    // The window that owns the waiting range prompt comes first. A prompt parented to anything
    // else gives null, and the search below runs.
    if (RangePromptDialog *prompt = windows_.activePrompt())
        window = qobject_cast<WorkbookWindow *>(prompt->parentWidget());
    if (!window || !windows_.applicationOf(window)) {
        window = nullptr;
        // Among the visible workbook windows that have an application, the active one wins. When
        // none is active, the first one found is kept.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *open = qobject_cast<WorkbookWindow *>(widget);
                open && open->isVisible() && windows_.applicationOf(open) && (!window || open->isActiveWindow()))
                window = open;
    }
    if (!window) {
        messages_->show("Open a workbook first: start comparing, or Tools > Show Last Results, then select the cells "
                        "in its window.",
                        title, MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    const QString reference = window->selectionReference();
    if (reference.isEmpty()) {
        messages_->show("Select the cells to compare in the workbook window first.", title, MessageIcon::Information,
                        MessageButtons::Ok);
        window->raise();
        window->activateWindow();
        return;
    }
    // In the one-range mode the whole selection is surveyed alone.
    if (Combo1->currentText() != kModeTwoRanges) {
        surveySelection(window, reference, {});
        return;
    }
    // Two ranges: two selected areas are the two; otherwise the selection is the first and the second is asked for
    // beside the workbook window, which stays usable for selecting it.
    const QStringList areas = referenceAreas(reference);
    if (areas.size() == 2) {
        surveySelection(window, areas[0], areas[1]);
        return;
    }
    // Only one second-range prompt at a time: an earlier one is rejected, and since it deletes
    // itself on close, it goes away.
    if (secondRangePrompt_)
        secondRangePrompt_->reject();
    // A QPointer, so the check and the accepted handler see a window that has closed as null.
    const QPointer<WorkbookWindow> owner(window);
    // Checks the prompt's text. An empty result means the text passes; any other result is the
    // reason shown. A host Error from parsing becomes the reason instead of leaving the check.
    auto check = [this, owner](const QString &text) -> QString {
        host::Application *app = windows_.applicationOf(owner);
        if (!app)
            return QStringLiteral("The workbook window has closed.");
        if (text.trimmed().isEmpty())
            return QStringLiteral("Select cells in the workbook window or type a reference such as A1:B9.");
        try {
            if (!app->parseReference(text.toStdU16String()))
                return QStringLiteral("The reference does not name any cells.");
        } catch (const Error &e) {
            return QString::fromStdString(e.description());
        }
        return {};
    };
    // Parented to the workbook window, so it stands by that window and goes with it.
    auto *prompt = new RangePromptDialog(
        QStringLiteral("Select the second range, to compare with %1").arg(reference), check, window);
    prompt->setObjectName(QStringLiteral("secondRangePrompt"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // Each new selection in the workbook window fills the prompt's reference.
    connect(window, &WorkbookWindow::selectionReferenceChanged, prompt, &RangePromptDialog::setReference);
    connect(window, &WorkbookWindow::closing, prompt, &RangePromptDialog::reject);
    // The first reference is captured as it was when the prompt opened. If the window closed
    // meanwhile, accepting does nothing.
    connect(prompt, &QDialog::accepted, this, [this, prompt, owner, reference] {
        if (owner)
            surveySelection(owner, reference, prompt->reference());
    });
    secondRangePrompt_ = prompt;
    prompt->show();
    prompt->raise();
}

// Parses the references in the window's application and opens a percentage chart for them, closing
// any earlier chart first. An empty second reference means a one-range survey.
void Form1::surveySelection(WorkbookWindow *window, const QString &reference1, const QString &reference2)
{
    const std::string title = "Which Percentage?";
    host::Application *app = windows_.applicationOf(window);
    if (!app)
        return;
    if (percentageChart_)
        percentageChart_->close();
    try {
        const host::RangePtr range1 = app->parseReference(reference1.toStdU16String());
        const host::RangePtr range2 = reference2.isEmpty() ? nullptr : app->parseReference(reference2.toStdU16String());
        // A reference that names no cells ends here without a message; the earlier chart is
        // already closed.
        if (!range1 || (!reference2.isEmpty() && !range2))
            return;
        const QString description = reference2.isEmpty() ? reference1 : reference1 + QStringLiteral(" and ") + reference2;
        // The chart starts at the box's percentage as a whole number, or 0 when the box fails the
        // check.
        auto *dialog = new PercentageChartDialog({*range1, range2.get(), matchOptionsMenu->options(), description},
                                                 chartPercentage(Text1->text()), *messages_, services_.config, this);
        percentageChart_ = dialog;
        // A bar chooses the percentage; the box writes it to the settings as any change of it does.
        connect(dialog, &PercentageChartDialog::percentageChosen, Text1,
                [this](int percent) { Text1->setText(QString::number(percent)); });
        // The other way round, every edit of the box moves the chart's current bar. The connection
        // ends with the dialog, which is its context.
        connect(Text1, &QLineEdit::textChanged, dialog,
                [dialog](const QString &text) { dialog->setCurrent(chartPercentage(text)); });
        dialog->show();
        dialog->raise();
    } catch (const std::exception &error) {
        // Any std::exception from parsing or from building the chart becomes a warning that
        // carries its what() text.
        messages_->show(std::string("The selected cells cannot be read: ") + error.what(),
                        title, MessageIcon::Warning, MessageButtons::Ok);
    }
}

// Removes the marks from every listed workbook in turn, with the bar showing file i of count. Then
// it reports one line per file in a single box.
void Form1::removeMarksFromListedWorkbooks()
{
    if (workInProgress()) // a run or an import may hold these workbooks
        return;
    const int count = ListView1->count();
    if (count <= 0) {
        messages_->show("No files added.", applicationTitle_, MessageIcon::None, MessageButtons::Ok);
        return;
    }
    if (messages_->show(removeMarksQuestion(count), applicationTitle_, MessageIcon::Question,
                        MessageButtons::YesNo) != MessageResult::Yes)
        return;

    // While this flag is set, PushButton2_Click and honourStop stay out; showBusy then refreshes
    // the pointer and the Tools menu.
    removingMarks_ = true;
    showBusy();
    runProgress->setValue(0);
    runProgress->setVisible(true);
    std::string summary;
    bool failed = false;
    // The number of items is read once; each item's text when its turn comes (the list may change in a yield).
    for (int i = 1; i <= count; ++i) {
        progressText_ = QStringLiteral("Removing marks: file %1 of %2").arg(i).arg(count);
        runProgress->setToolTip(progressText_);
        // Shows the share of files done before this one: for 4 files it reads 0, 25, 50 and 75,
        // then 100 after the loop.
        runProgress->setValue((i - 1) * 100 / count);
        // Events run here, so the list may shrink; an index beyond the new count ends the loop
        // early.
        yield();
        if (i > ListView1->count())
            break;
        const std::string path = ListView1->item(i).toStdString();
        std::string line;
        try {
            // A throw from one file marks the summary as failed without stopping the others.
            line = removeMarksLine(path, xlsx::unmarkWorkbook(path, false));
        } catch (const std::exception &error) {
            line = removeMarksFailure(path, error);
            failed = true;
        }
        // Lines are separated by carriage returns, the line break the other messages here use too.
        summary += (summary.empty() ? "" : "\r") + line;
    }
    runProgress->setValue(100);
    runProgress->setVisible(false);
    progressText_.clear();
    removingMarks_ = false;
    showBusy();
    // A single failure turns the whole summary into a warning.
    messages_->show(summary, applicationTitle_, failed ? MessageIcon::Warning : MessageIcon::Information,
                    MessageButtons::Ok);
}

// Every setting change passes here: it is stored, then settingWritten tells listeners the key and
// the value.
void Form1::writeSetting(const QString &key, const QString &value)
{
    settings_.write(key, value);
    emit settingWritten(key, value);
}

// Runs the start-up steps under an ErrorTrap, each step tagged with a number for its reports. It
// returns false when the host check has asked to end the program.
bool Form1::Form_Load()
{
    ErrorTrap trap(locationTag("Form1", "Form_Load"), *messages_, services_.config);
    const QString folder = services_.programFolder;

    trap.step(102, [&] { applySkin(); });
    // The hand cursor is loaded only when its file exists; handCursorLoaded_ records that it was.
    if (trap.test(104, [&] { return PathExists(folder + QStringLiteral("/HAND-M.CUR")); }))
        trap.step(106, [&] {
            customCursor_ = loadCursorFile(folder + QStringLiteral("/HAND-M.CUR"));
            handCursorLoaded_ = true;
        });
    trap.step(108, [&] { vendorPageDraw(); });
    // Does nothing when no recorder is given.
    auto recordSamples = [&] {
        if (services_.recordSampleFiles)
            services_.recordSampleFiles();
    };
    // Recorded at the first start, and again when none of the recorded samples is there any more.
    if (trap.test(108, [&] { return files::sampleRecordOutdated(settings_); }))
        trap.step(108, recordSamples);
    // The same test runs again under another tag, so a second recording happens only when the
    // record is still outdated after the first.
    if (trap.test(124, [&] { return files::sampleRecordOutdated(settings_); }))
        trap.step(124, recordSamples);
    // The title bar shows the bare product name, while message boxes use applicationTitle().
    trap.step(126, [&] { setWindowTitle(QString::fromStdString(services_.productName)); });
    trap.step(126, [&] { setWindowIcon(programIcon()); });
    trap.step(126, [&] { applicationTitle_ = applicationTitle(services_.productName); });
    trap.step(128, [&] { ListView1->setHeaderLabels({QStringLiteral("Excel File(s)")}); });
    trap.step(130, [&] { ListView1->setColumnWidth(0, twips(7000)); });
    {
        // Filling the empty box selects its first entry; that is not a change of the stored mode.
        const QSignalBlocker quiet(Combo1);
        trap.step(132, [&] { Combo1->addItem(kModeOneRange); });
        trap.step(134, [&] { Combo1->addItem(kModeTwoRanges); });
    }
    // The stored mode must match an entry exactly and with case. Any other value throws error 380
    // for the trap to report, and the box keeps its first entry.
    trap.step(136, [&] {
        const QString mode = settings_.read(files::keys::Option, kModeOneRange);
        const int entry = Combo1->findText(mode, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (entry < 0)
            throw Error(380, "Invalid property value");
        Combo1->setCurrentIndex(entry);
    });
    // Not blocked, so textChanged writes the restored percentage back to the settings.
    trap.step(138, [&] { Text1->setText(settings_.read(files::keys::Percentage, QStringLiteral("75"))); });
    {
        const QSignalBlocker quiet(reviewBeforeSavingAction); // restoring the option is not a change of it
        const bool review = settingIsOn(settings_.read(files::keys::ReviewBeforeSaving, QStringLiteral("false")));
        reviewBeforeSavingAction->setChecked(review);
        // The checked state and the windows' option are set together here, since toggled is
        // blocked and setReviewBeforeSaving does not run.
        windows_.setReviewBeforeSaving(review);
    }
    // Each match option reads false when it is not stored. This call is outside the trap, so the
    // trap does not catch its errors.
    matchOptionsMenu->restore([this](const QString &key) { return settings_.read(key, QStringLiteral("false")); });
    trap.step(140, [&] {
        // The host check may call its callback to end the program; ended_ then makes Form_Load
        // return false.
        host::CheckExcel(*factory_, *messages_, [this] { ended_ = true; });
    });
    return !ended_;
}

// Acts only when the skin file exists. The window and both frames take the desktop's button face
// colour in place of white, then the skin's style sheet applies to the whole window.
void Form1::applySkin()
{
    const QString path = skinFilePath(services_.programFolder);
    if (!QFileInfo(path).isFile())
        return;
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    for (QWidget *surface : {static_cast<QWidget *>(this), static_cast<QWidget *>(Frame1),
                             static_cast<QWidget *>(Frame2)}) {
        QPalette p = surface->palette();
        p.setColor(QPalette::Window, buttonFace);
        surface->setPalette(p);
    }
    setStyleSheet(readSkin(path));
    skinned_ = true;
}

void Form1::vendorPageDraw()
{
    // The vendor page opens only when the draw from the random source returns 7.
    if (vendorDraw(services_.random()) == 7)
        services_.openUrl(vendorPageUrl(QString::fromStdString(services_.config.vendorPageAddress)));
}

// Centres the window's frame on the screen's available area, not only its client area, before
// showing it. centred_ tells showEvent not to move it again.
void Form1::showCentred()
{
    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // Before the first show the frame may not be known yet, so it is taken as at least the
        // widget's size.
        const QSize frame = frameGeometry().size().expandedTo(size());
        move(available.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    centred_ = true;
    show();
}

// A show that did not come through showCentred centres the client rectangle once; later shows keep
// the position.
void Form1::showEvent(QShowEvent *event)
{
    if (!centred_) {
        centred_ = true;
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

// Pointer

void Form1::setPointer(Pointer pointer)
{
    // The pointer is remembered for hover, which compares with it and never replaces a busy
    // pointer.
    pointer_ = pointer;
    switch (pointer) {
    case Pointer::Default:
        unsetCursor();
        break;
    case Pointer::Custom:
        setCursor(customCursor_);
        break;
    case Pointer::Busy:
        setCursor(Qt::WaitCursor);
        break;
    }
}

// The run's busy flag. It is kept apart from the import's flag, which ImportPointer sets.
void Form1::setBusy(bool busy)
{
    runBusy_ = busy;
    showBusy();
}

// The import's busy pointer writes into the window, so imports by the list controller show the
// same wait pointer.
void Form1::ImportPointer::setBusy(bool busy)
{
    form_.importBusy_ = busy;
    form_.showBusy();
}

// Refreshes the pointer and the Tools menu from the busy state; every busy change passes here.
void Form1::showBusy()
{
    setPointer(isBusy() ? Pointer::Busy : Pointer::Default);
    updateToolsMenu();
}

// Ignored while busy, so moving over a button during a run keeps the wait pointer. Repeated moves
// over the same kind of control leave the cursor alone.
void Form1::hover(Pointer pointer)
{
    if (pointer_ == Pointer::Busy || pointer_ == pointer)
        return;
    setPointer(pointer);
}

void Form1::mouseMoveEvent(QMouseEvent *event)
{
    // A move that a control left unhandled comes up here too; only the bare background counts.
    if (!childAt(event->position().toPoint()))
        hover(Pointer::Default);
    QWidget::mouseMoveEvent(event);
}

// Watches the buttons, the frames, the menu bar and the percentage box for the hover pointer, for
// Enter on buttons and for the percentage check on losing focus. While swallowPress_ is set it
// also watches the whole application, to eat one press.
bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && swallowPress_) {
        // The press that took the focus from a rejected percentage: the message has answered it.
        swallowPress_ = false;
        // The application-wide filter is removed at the first press it eats.
        qApp->removeEventFilter(this);
        return true;
    }
    if (type == QEvent::KeyPress && qobject_cast<QPushButton *>(watched) && watched->parent() == this) {
        // Enter on a focused button presses it, as Space does.
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is ignored so the keypad's Enter counts too; Enter with Shift or Ctrl
        // falls through.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    // Moves over, or entries into, a direct child button show the hand. The menu bar and a frame's
    // bare area show the default pointer. Moves over the percentage box change nothing.
    if (type == QEvent::MouseMove || type == QEvent::Enter) {
        if (qobject_cast<QPushButton *>(watched) && watched->parent() == this)
            hover(Pointer::Custom);
        else if (watched == menuBar)
            hover(Pointer::Default);
        else if ((watched == Frame1 || watched == Frame2) &&
                 (type == QEvent::Enter ||
                  !static_cast<QWidget *>(watched)->childAt(static_cast<QMouseEvent *>(event)->position().toPoint())))
            hover(Pointer::Default);
    } else if (type == QEvent::FocusOut && watched == Text1) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Only a move of the focus to another control of this window is a loss of focus; switching windows is not.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // A mouse reason with a button still down means a press moved the focus; focus moved
            // by Tab has no press to stop.
            const bool byPress = reason == Qt::MouseFocusReason && QGuiApplication::mouseButtons() != Qt::NoButton;
            if (!Text1_LostFocus() && byPress) {
                // The press that moved the focus is still on its way to the control; it must not act behind the
                // message (a click on "Start Comparing" would run with the rejected percentage).
                swallowPress_ = true;
                // Installed application-wide, so it catches the press wherever it lands. A
                // zero-time timer removes the filter again if no press comes before the queued
                // events run.
                qApp->installEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    swallowPress_ = false;
                    qApp->removeEventFilter(this);
                });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handlers

bool Form1::Text1_LostFocus()
{
    // Guards against re-entry: showing the message moves the focus, which would run this check
    // again.
    if (checkingPercentage_)
        return true;
    if (engine::percentagePasses(Text1->text().toStdU16String()))
        return true;
    checkingPercentage_ = true;
    messages_->show(engine::kPercentageMessage, applicationTitle_, MessageIcon::None, MessageButtons::Ok);
    // The focus goes back to the box, so the value has to be corrected before it is left.
    Text1->setFocus(Qt::OtherFocusReason);
    checkingPercentage_ = false;
    return false;
}

// The trap reports any error in showing the message under its own tag.
void Form1::PushButton4_Click()
{
    ErrorTrap trap(locationTag("Form1", "PushButton4_Click"), *messages_, services_.config);
    trap.step(100, [&] {
        messages_->show("Cell back color must be white to get a fuzzy match", applicationTitle_, MessageIcon::None,
                        MessageButtons::Ok);
    });
}

// Starts a run over the list. The run's click can return while the run is still going, as when it
// waits in a prompt; the check at the end leaves the progress in place then.
void Form1::PushButton2_Click()
{
    if (run_->running() || removingMarks_) // a click while a run waits in its prompt, or marks go, starts nothing
        return;
    if (!Text1_LostFocus()) // a stored percentage can be out of range: the check comes first
        return;
    // The matching options are read now, as the mode and the percentage are read by the run.
    run_ = std::make_unique<batch::BatchRun>(runServices());
    // The adapter lives only for this call, and the list is read through it each time an item is
    // needed.
    ListViewFiles files(ListView1);
    progressFile_.clear();
    progressText_.clear();
    // Marked running only for the length of the run's click.
    windows_.setRunning(true);
    run_->PushButton2_Click(files);
    windows_.setRunning(false);
    updateToolsMenu();
    // The bar, the status text and the windows' progress are reset only once the run has finished.
    if (!run_->running()) {
        runProgress->setVisible(false);
        progressText_.clear();
        windows_.setProgress({}, -1);
    }
}

// True during a run or whenever the window is busy. It refuses mark removal, disables that Tools
// entry and chooses the hard exit in endProgram.
bool Form1::workInProgress() const
{
    return run_->running() || isBusy();
}

// Texts, yields and progress

std::u16string Form1::modeText()
{
    // The run reads the mode and the percentage from the boxes at the moment it asks, as UTF-16.
    return Combo1->currentText().toStdU16String();
}

std::u16string Form1::percentageText()
{
    return Text1->text().toStdU16String();
}

// Ignored off the window's thread. Events are processed at most once per kYieldSliceMs, each time
// for up to that long, so frequent calls cost little; the stop check still runs on every call.
void Form1::yield()
{
    if (QThread::currentThread() != thread())
        return;
    if (!yieldClock_.isValid() || yieldClock_.elapsed() >= kYieldSliceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kYieldSliceMs);
        yieldClock_.start();
    }
    honourStop();
}

// Checks for a stop without processing events, and only on the window's thread.
void Form1::checkpoint()
{
    if (QThread::currentThread() == thread())
        honourStop();
}

// Throws Cancellation out of the run's yield or checkpoint when a stop was asked for. The request
// is taken first, so one request stops once.
void Form1::honourStop()
{
    // Only the run's own calls stop anything: the list's folder walk and the removal of marks yield here too.
    if (!run_->running() || importBusy_ || removingMarks_ || !windows_.stopRequested())
        return;
    windows_.takeStopRequest();
    throw Cancellation{false};
}

// Resets the progress for a new file: the bar goes to 0 with a "File i of n" label and the path in
// its tip, and the readout restarts at the first pairsDone.
void Form1::fileStarted(int index, int count, const std::string &path)
{
    progressFile_ = QStringLiteral("File %1 of %2").arg(index).arg(count);
    progressText_ = progressFile_;
    readoutStarted_ = false;
    // Invalidated so that the first pairsDone of the file updates the status at once.
    statusClock_.invalidate();
    runProgress->setValue(0);
    runProgress->setFormat(progressFile_ + QStringLiteral(": %p%"));
    runProgress->setToolTip(progressFile_ + QStringLiteral(": ") + QString::fromStdString(path));
    runProgress->setVisible(true);
    windows_.setProgress(progressText_, 0);
}

// The bar follows every call, while the status text in the workbook windows is throttled.
void Form1::pairsDone(std::uint64_t done, std::uint64_t total)
{
    // done is capped at total, and no pairs at all counts as 100; for example, 150 of 600 gives
    // 25.
    const int percent = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    // The readout's clock starts at the file's first count, not at fileStarted.
    if (!readoutStarted_) {
        readout_.start(now);
        readoutStarted_ = true;
    }
    readout_.update(done, total, now);
    // setValue only on a change, since this is called for every batch of pairs.
    if (runProgress->value() != percent)
        runProgress->setValue(percent);
    // The figures change faster than anyone reads them: the status line takes them a few times a second and at the
    // end.
    if (statusClock_.isValid() && statusClock_.elapsed() < kStatusIntervalMs && done < total)
        return;
    statusClock_.start();
    const std::string figures = readout_.text();
    // Without figures the status is just the file label.
    progressText_ = figures.empty() ? progressFile_ : progressFile_ + QStringLiteral(": ") + QString::fromStdString(figures);
    windows_.setProgress(progressText_, percent);
}

// The bar stays visible at 100 until the next file starts or the run ends.
void Form1::fileFinished(int index, int count)
{
    progressText_ = QStringLiteral("File %1 of %2 done").arg(index).arg(count);
    runProgress->setValue(100);
    windows_.setProgress(progressText_, 100);
}

// Closing

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing the main window closes every other visible top-level window, then ends the program.
    event->accept();
    windows_.closeAll();
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != this && other->isVisible())
            other->close();
    endProgram();
}

// An injected endProgram replaces the whole ending.
void Form1::endProgram()
{
    if (services_.endProgram) {
        services_.endProgram();
        return;
    }
    if (workInProgress())
        std::_Exit(0); // the run's remaining steps (saves, quits) must not run after the window is gone
    // Otherwise the event loop is asked to quit in the ordinary way.
    QCoreApplication::quit();
}

} // namespace veltrane::ui
