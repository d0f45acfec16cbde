// SPDX-License-Identifier: GPL-3.0-or-later
// The lines over the preview (the extras in force, how the last run ended), the time left in
// status panel 1, the report with its counts, and the file list's menu from the keyboard.
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include "app/Unit1.h"
#include "app/translation.h"
#include "convert/run_report.h"
#include "convert/status_lines.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace kavlo {

namespace {

// Keeps three coloured one-line labels and status panel 1 in step with the extras and the run. The
// Show methods build the full text, keep it in extrasText_ or summaryText_, and call AlignControls
// when it has changed; PlaceStateLines then turns the kept texts into shown, stacked labels. An
// empty text means a hidden line. CreateStateLines has to run before ShowRunState, which colours
// SummaryLine directly. Clicks on the first two labels trigger the same actions as the window's
// own commands, and the report is read from run_ whenever it is needed.
constexpr int kStateLineHeight = 17;

QString Text(const std::string& text) { return QString::fromStdString(text); }
// Paths are bytes in the system's file name encoding, so they are decoded as such and not as UTF-8
// text like the core's messages in Text.
QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

TLinkLabel* MakeStateLine(QWidget* parent, const char* name, const QColor& background) {
  auto* line = new TLinkLabel(QString(), parent);
  line->setObjectName(QString::fromLatin1(name));
  // Without this the Window colour set below would not be painted and whatever lies under the
  // label would show through.
  line->setAutoFillBackground(true);
  line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line->setContentsMargins(4, 0, 4, 0);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  line->setPalette(palette);
  // Hidden until PlaceStateLines finds a text for it.
  line->hide();
  return line;
}

// Starts from the label's own palette, so the black text colour given by MakeStateLine stays.
void SetBackground(QWidget* line, const QColor& background) {
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, background);
  line->setPalette(palette);
}

// The folder the report's "Открыть папку" opens: where the first output was written, else the
// folder of the first file of the run.
QString ReportFolder(const TRunReport& report) {
  // A failed first entry is passed over: with a.png failed and b.png written to /out/b.jpg, the
  // folder is that of /out/b.jpg.
  for (const TReportEntry& entry : report.Entries())
    if (entry.Outcome == ocConverted && !entry.Output.empty()) return PathText(ExtractFilePath(entry.Output));
  if (!report.Entries().empty()) return PathText(ExtractFilePath(report.Entries().front().Source));
  return QString();
}

}  // namespace

void TAForm1::CreateStateLines() {
  ExtrasLine = MakeStateLine(this, "ExtrasLine", QColor(255, 244, 196));
  SummaryLine = MakeStateLine(this, "SummaryLine", QColor(214, 240, 214));
  ResultLine = MakeStateLine(this, "ResultLine", QColor(226, 226, 250));
  // The actions must already exist here, since connect needs a live receiver.
  connect(ExtrasLine, &TLinkLabel::Clicked, ExtrasAction, &QAction::trigger);
  connect(SummaryLine, &TLinkLabel::Clicked, ReportAction, &QAction::trigger);
}

// Returns the height taken, for the caller to start the preview below. A line without text leaves
// no gap: with no extras but a summary and a result, they sit at 0 and 17 and the return is 34.
int TAForm1::PlaceStateLines(int left, int width) {
  int top = 0;
  for (auto [line, text] : {std::pair{ExtrasLine, &extrasText_}, std::pair{SummaryLine, &summaryText_},
                            std::pair{ResultLine, &resultText_}}) {
    // A layout made before CreateStateLines finds no labels and takes no height.
    if (line == nullptr) continue;
    line->setVisible(!text->isEmpty());
    if (text->isEmpty()) continue;
    // The text is cut to width - 8 because the label's margins take 4 pixels on each side; the max
    // keeps a very narrow pane from giving a negative width.
    line->setGeometry(left, top, width, kStateLineHeight);
    // Shortened to the pane; the tooltip holds the whole line.
    line->setText(line->fontMetrics().elidedText(*text, Qt::ElideRight, std::max(0, width - 8)));
    line->raise();
    top += kStateLineHeight;
  }
  return top;
}

void TAForm1::ShowExtrasInForce() {
  const QString text = Text(ExtrasInForceText(Extras, WindowLanguage()));
  if (ExtrasLine == nullptr || text == extrasText_) return;
  extrasText_ = text;
  const QString key = ExtrasAction->shortcut().toString(QKeySequence::NativeText);
  ExtrasLine->setToolTip(text.isEmpty() ? QString() : text + QStringLiteral("\n") + tr("Изменить: щелчок или %1").arg(key));
  AlignControls();
}

// The argument is not needed: ShowRunState reads the state of the whole run, so several queued
// calls merely repeat the refresh.
void TAForm1::WorkerCompleted(const TZuPicConverterThread&) {
  // The run counts this worker out after this call: look once it has.
  QMetaObject::invokeMethod(this, &TAForm1::ShowRunState, Qt::QueuedConnection);
}

// Three cases in order of precedence: watching a folder, a run in progress, a run that has ended.
// Each of the first two returns, so the summary's colours are reached with no work going on.
void TAForm1::ShowRunState() {
  const bool running = StopButton->isEnabled() || run_->RunningWorkers > 0;
  const TRunCounts counts = CountOutcomes(run_->Report);
  if (Watching()) {
    const QString folder = PathText(watchedFolder_);
    // One trailing slash is cut first, so "/in/photos/" is shown as "photos"; back() needs
    // watchedFolder_ to be non-empty while watching.
    StatusBar->SetPanelText(1, tr("Слежу за %1: %2").arg(PathText(ExtractFileName(watchedFolder_.back() == '/' ? watchedFolder_.substr(0, watchedFolder_.size() - 1) : watchedFolder_))).arg(counts.Converted));
    const QString text = tr("Слежу за папкой %1, преобразовано: %2. «Стоп» завершает слежение.").arg(folder).arg(counts.Converted);
    // Set before the text is compared: a new failure changes the colour but not the text, which
    // counts converted files alone.
    SetBackground(SummaryLine, counts.Failed == 0 ? QColor(214, 232, 250) : QColor(255, 214, 214));
    SummaryLine->setToolTip(text + QStringLiteral("\n") + tr("Щелчок: отчёт о запуске"));
    if (text != summaryText_) {
      summaryText_ = text;
      AlignControls();
    }
    return;
  }
  if (running) {
    const int total = static_cast<int>(run_->Report.Entries().size());
    // With 10 entries of which 4 have not started, done is 6.
    const int done = total - counts.NotStarted;
    const int64_t left = EstimatedTimeLeft(GetTickCount() - run_->RunStartTick, done, total);
    StatusBar->SetPanelText(1, Text(TimeLeftText(left, WindowLanguage())));
    // The last run's summary goes away once a new run is under way.
    if (!summaryText_.isEmpty()) {
      summaryText_.clear();
      SummaryLine->setToolTip(QString());
      AlignControls();
    }
    return;
  }
  StatusBar->SetPanelText(1, QString());
  if (run_->RunStartTick == 0) return;  // no run yet
  const QString text = Text(RunSummaryText(counts, WindowLanguage()));
  // A run whose files lost parts of their sources is not shown as a plain success.
  SetBackground(SummaryLine, RunSucceededPartly(counts) ? QColor(250, 236, 196)
                             : RunSucceeded(counts)     ? QColor(214, 240, 214)
                                                        : QColor(255, 214, 214));
  SummaryLine->setToolTip(text + QStringLiteral("\n") + tr("Щелчок: отчёт о запуске"));
  if (text == summaryText_) return;
  summaryText_ = text;
  AlignControls();
}

void TAForm1::ReportActionTriggered() {
  if (run_->Report.Entries().empty()) {
    dialogs_->ShowText(this, tr("Отчёт о последнем запуске"), tr("Запусков ещё не было.\n"));
    return;
  }
  dialogs_->ShowReport(this, tr("Отчёт о последнем запуске"),
                       Text(RunSummaryText(CountOutcomes(run_->Report), WindowLanguage())),
                       PathText(run_->Report.Text()), ReportFolder(run_->Report));
}

void TAForm1::ShowListMenu() {
  // popup returns at once, so the menu lives on the heap and deletes itself on closing. The
  // actions still belong to the list and outlive it.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("ListMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(BrowseMemo->actions());
  QPoint at(4, 4);
  // visualItemRect is in viewport coordinates, hence the mapping through the viewport below.
  if (QListWidgetItem* current = BrowseMemo->currentItem()) at = BrowseMemo->visualItemRect(current).bottomLeft();
  menu->popup(BrowseMemo->viewport()->mapToGlobal(at));
}

}  // namespace kavlo
