// Drives a connection of the platform layer (an sd-bus connection) from Qt's
// event loop: its descriptor watched for reading, and for writing while it
// asks to, and a timer for its next deadline. The connection itself stays
// unknown to the window: the program's main() hands in what to call.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace qk5 {

struct PumpedConnection {
  int fd = -1;
  std::function<short()> events;   // poll() events it waits for
  std::function<int()> timeoutMs;  // until its next deadline; -1: none
  std::function<void()> process;   // handles what is ready; never blocks
};

class BusPump : public QObject {
  Q_OBJECT

 public:
  BusPump(PumpedConnection connection, QObject* parent = nullptr);

  // After something outside the pump gave the connection work (output that
  // waits, a new deadline): the watches and the timer follow.
  void rearm();

 private:
  void run();

  PumpedConnection connection_;
  QSocketNotifier* reads_ = nullptr;
  QSocketNotifier* writes_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace qk5
