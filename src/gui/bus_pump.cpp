/*
 * Two descriptor notifiers and a timer all lead to run(), which lets the connection process and
 * then rearms from its fresh events and deadline.
 */
#include "gui/bus_pump.h"

#include <poll.h>

#include <QSocketNotifier>
#include <QTimer>

namespace qk5 {

BusPump::BusPump(PumpedConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
  reads_ = new QSocketNotifier(connection_.fd, QSocketNotifier::Read, this);
  writes_ = new QSocketNotifier(connection_.fd, QSocketNotifier::Write, this);
  writes_->setEnabled(false);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(reads_, &QSocketNotifier::activated, this, [this] { run(); });
  connect(writes_, &QSocketNotifier::activated, this, [this] { run(); });
  connect(timer_, &QTimer::timeout, this, [this] { run(); });
  rearm();
}

void BusPump::run() {
  connection_.process();
  rearm();
}

void BusPump::rearm() {
  // Left enabled, this would fire continuously while the descriptor is writable.
  writes_->setEnabled((connection_.events() & POLLOUT) != 0);
  const int timeout = connection_.timeoutMs();
  // A deadline from an earlier pass may still be running, so it is stopped.
  if (timeout < 0)
    timer_->stop();
  else
    timer_->start(timeout);
}

}  // namespace qk5
