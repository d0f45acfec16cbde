// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview_decoder.h"

#include <QMetaObject>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kavlo {

struct TPreviewDecoder::TShared {
  std::mutex mutex;
  TPreviewDecoder* owner = nullptr;  // null once the decoder is gone
  std::atomic<uint64_t> latest{0};   // the ticket of the newest request
};

TPreviewDecoder::TPreviewDecoder(QObject* parent) : QObject(parent), shared_(std::make_shared<TShared>()) {
  shared_->owner = this;
}

TPreviewDecoder::~TPreviewDecoder() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->owner = nullptr;
}

void TPreviewDecoder::Request(const QString& path, TDecode decode) {
  const uint64_t ticket = ++shared_->latest;
  std::shared_ptr<TShared> shared = shared_;
  QThreadPool::globalInstance()->start([shared, ticket, path, decode = std::move(decode)] {
    if (ticket != shared->latest.load()) return;
    const TResult result = decode(path);
    // Posted under the lock, so the owner cannot go away between the check and the post; a
    // queued call to an object deleted before it runs is dropped by Qt.
    std::lock_guard<std::mutex> lock(shared->mutex);
    TPreviewDecoder* owner = shared->owner;
    if (owner == nullptr || ticket != shared->latest.load()) return;
    QMetaObject::invokeMethod(
        owner,
        [owner, shared, ticket, path, result] {
          if (ticket == shared->latest.load()) emit owner->Ready(path, result.Image, result.Message, result.Caption);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace kavlo
