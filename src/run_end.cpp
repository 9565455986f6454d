#include "run_end.h"

#include "platform/log.h"

void end_run(const platform::Error& failure) {
  platform::log::line(failure.text);
  throw platform::log::Exit{1};
}
