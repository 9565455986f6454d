/*
 * Logs a returned failure's text, then stops the run.
 */
#include "run_end.h"

#include "platform/log.h"

void end_run(const platform::Error& failure) {
  platform::log::plain(failure.text);
  platform::log::end_run();
}
