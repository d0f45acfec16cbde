// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's context-menu entries that act on the list and on runs: add a folder, the
// names a run would write, the report of the last run (state_lines.cpp), watch a folder.
#include <QFile>
#include <QTimer>

#include <cstdio>

#include "app/Unit1.h"
#include "convert/folder_walk.h"
#include "convert/output_place.h"
#include "convert/run_report.h"
#include "platform/paths.h"
#include "settings/settings.h"

namespace kavlo {

namespace {

QAction* ListAction(TAForm1* form, const char* name, const QString& caption) {
  auto* action = new QAction(caption, form);
  action->setObjectName(QString::fromLatin1(name));
  form->BrowseMemo->addAction(action);
  return action;
}

}  // namespace

void TAForm1::CreateListActions() {
  AddFolderAction = ListAction(this, "AddFolderAction", tr("Добавить &папку…"));
  ShowNamesAction = ListAction(this, "ShowNamesAction", tr("Показать &имена…"));
  ReportAction = ListAction(this, "ReportAction", tr("&Отчёт о последнем запуске…"));
  connect(AddFolderAction, &QAction::triggered, this, &TAForm1::AddFolderActionTriggered);
  connect(ShowNamesAction, &QAction::triggered, this, &TAForm1::ShowNamesActionTriggered);
  connect(ReportAction, &QAction::triggered, this, &TAForm1::ReportActionTriggered);
  WatchAction = ListAction(this, "WatchAction", tr("С&ледить за папкой…"));
  connect(WatchAction, &QAction::triggered, this, &TAForm1::WatchActionTriggered);
  ShowResultAction = ListAction(this, "ShowResultAction", tr("Показать &результат"));
  ShowResultAction->setCheckable(true);
  ShowResultAction->setShortcut(QKeySequence(Qt::Key_F3));
  ShowResultAction->setShortcutContext(Qt::WindowShortcut);
  addAction(ShowResultAction);
  connect(ShowResultAction, &QAction::toggled, this, &TAForm1::ShowPreview);
}

void TAForm1::WatchActionTriggered() {
  if (!BrowseFilesListButton->isEnabled() || Watching()) return;
  const QString folder = dialogs_->GetExistingDirectory(this, QFile::decodeName(Settings().LastDir.c_str()));
  if (!folder.isEmpty()) StartWatching(QFile::encodeName(folder).toStdString());
}

bool TAForm1::StartWatching(const std::string& folder) {
  if (Watching() || !IsFolder(folder)) return false;
  if (!ExtrasUsable()) return false;
  // The run's own output folders are not sources.
  TWalkOptions skip;
  if (Extras.OutputPlace == olSubfolder) skip.SkipFolderName = Extras.OutputSubfolder;
  if (Extras.OutputPlace == olFolder || Extras.OutputPlace == olTree) skip.SkipFolder = Extras.OutputFolder;
  auto feed = std::make_unique<TFolderFeed>(folder, true, skip);
  feed->OnNames = [this](TNameBatch& batch) {
    QStringList paths;
    for (const std::string& name : batch.Names) paths.push_back(QFile::decodeName(QByteArray::fromStdString(name)));
    AppendFiles(paths);
    run_->FilesAdded();
  };
  feed->OnFallback = [folder] {
    std::fprintf(stderr, "kavlo: the system's limit of folder watches is reached; %s is scanned instead\n", folder.c_str());
  };
  feed->OnTerminate = [this](TThread*) {
    run_->CloseList();
    // The feed's thread waits for this call to return: it is let go afterwards.
    QTimer::singleShot(0, this, [this] {
      watchFeed_.reset();
      watchedFolder_.clear();
      ShowRunState();
    });
  };
  // The list is the folder's pictures from now on.
  ClearFilesListButtonClick();
  run_->ListOpen = true;
  watchedFolder_ = folder;
  watchFeed_ = std::move(feed);
  watchFeed_->Start();
  while (!watchFeed_->Ready() && !watchFeed_->Finished()) CheckSynchronize(20);
  QStringList present;
  for (const std::string& path : ExpandPicturePaths({folder}, skip)) present << QFile::decodeName(QByteArray::fromStdString(path));
  AppendFiles(present);
  ConvApplyButtonClick2();
  if (!StopButton->isEnabled() && run_->RunningWorkers == 0 && run_->WaitingChains() == 0) {
    StopWatching();  // the run refused to start (a resize without sizes)
    return false;
  }
  ShowRunState();
  return true;
}

void TAForm1::StopWatching() {
  if (!Watching()) return;
  watchFeed_->Stop();
  run_->StopRun();
}

void TAForm1::AddFolderActionTriggered() {
  // Only while files may be added at all (not during a run).
  if (!BrowseFilesListButton->isEnabled()) return;
  const QString folder = dialogs_->GetExistingDirectory(this, QFile::decodeName(Settings().LastDir.c_str()));
  if (!folder.isEmpty()) AppendFiles({folder});
}

void TAForm1::ShowNamesActionTriggered() {
  std::vector<std::string> files;
  for (int i = 0; i < FileCount(); ++i) files.push_back(FileAt(i));
  const TRunReport plan = PlanRun(files, ReadChoices());
  dialogs_->ShowText(this, tr("Имена"), QFile::decodeName(QByteArray::fromStdString(plan.Text())));
}

}  // namespace kavlo
