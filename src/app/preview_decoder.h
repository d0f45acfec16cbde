// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures decoded for a preview on a pool thread, so that the window never waits on a large
// file:
//  - Request(path, decode) runs decode(path) on a pool thread; Ready follows on the decoder's
//    thread, for the newest request only (a newer click wins, an older result is dropped).
//  - A request that a newer one overtakes before it starts is not decoded at all.
//  - Destroying the decoder while a decode runs is safe: the late result goes nowhere.
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kavlo {

class TPreviewDecoder : public QObject {
  Q_OBJECT
 public:
  struct TResult {
    QImage Image;     // null when the file cannot be read
    QString Message;  // a reader's message to show, when it has one
    QString Caption;  // a line to show with the picture (the result preview's size), if any
  };
  using TDecode = std::function<TResult(const QString& path)>;

  explicit TPreviewDecoder(QObject* parent = nullptr);
  ~TPreviewDecoder() override;

  void Request(const QString& path, TDecode decode);

 signals:
  void Ready(const QString& path, const QImage& image, const QString& message, const QString& caption);

 private:
  struct TShared;
  std::shared_ptr<TShared> shared_;
};

}  // namespace kavlo
