/*
 * Buffers what the modules' commands print and log, so that work done side by side is shown as
 * whole blocks in index order. Callers add entries to a block through log(), command() and
 * ended(); complete() then marks it whole and shows as many blocks as are ready at the front. At
 * the end of a step flush_all() shows the rest and empties the table for reuse.
 */
#include "modules/module_blocks.h"

#include <unistd.h>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process/line_splitter.h"
#include "platform/url_userinfo.h"

namespace modules {

namespace log = platform::log;

std::string shown_source(const std::string& text) {
  return text.find("://") == std::string::npos ? text : platform::url::without_userinfo(text);
}

void ModuleBlocks::log(std::size_t i, log::Kind kind, std::string message) {
  blocks_[i].entries.push_back(Entry{true, kind, std::move(message)});
}

void ModuleBlocks::command(std::size_t i, const platform::process::Command& command) {
  std::string joined;
  for (std::size_t a = 0; a < command.args.size(); ++a) {
    if (a > 0) joined += ' ';
    joined += shown_source(command.args[a]);
  }
  log(i, log::Kind::info, log::format("Executing command: %s %s", {command.name, joined}));
}

void ModuleBlocks::ended(std::size_t i, const std::string& program,
                         const platform::process::CommandEnd& end) {
  if (!end.output.empty()) {
    std::string lines;
    platform::process::LineSplitter splitter;
    splitter.feed(end.output, &lines);
    splitter.finish(&lines);
    blocks_[i].entries.push_back(Entry{false, log::Kind::plain, std::move(lines)});
  }
  if (end.output_dropped > 0) {
    log(i, log::Kind::warn,
        log::format("%d more bytes of output of %s were left out.",
                    {static_cast<std::int64_t>(end.output_dropped), program}));
  }
  // A command that never started ends with a waiting line, preceded by a starting line when
  // start_error is set; wait_error counts only for one that did start.
  if (!end.started) {
    if (!end.start_error.empty()) {
      log(i, log::Kind::plain,
          log::format("Error starting Command: %s, Error: %s\n", {program, end.start_error}));
    }
    log(i, log::Kind::plain,
        log::format("Error waiting for Command: %s, Error: %s\n", {program, "exec: not started"}));
  } else if (!end.wait_error.empty()) {
    log(i, log::Kind::plain,
        log::format("Error waiting for Command: %s, Error: %s\n", {program, end.wait_error}));
  }
}

void ModuleBlocks::complete(std::size_t i) {
  // With blocks 0 to 2, completing 2 and then 1 shows nothing; completing 0 then shows all three,
  // 0 first.
  blocks_[i].complete = true;
  while (shown_ < blocks_.size() && blocks_[shown_].complete) show(blocks_[shown_++]);
}

void ModuleBlocks::flush_all() {
  while (shown_ < blocks_.size()) show(blocks_[shown_++]);
  // The reset also drops entries added to a block after it was shown.
  for (Block& block : blocks_) block = Block{};
  shown_ = 0;
}

void ModuleBlocks::show(Block& block) {
  for (const Entry& entry : block.entries) {
    if (entry.to_log) {
      log::write(entry.kind, entry.text);
    } else {
      // A closed or failing standard output loses the lines, not the run.
      (void)platform::fs::write_all(STDOUT_FILENO, entry.text);
    }
  }
  block.entries.clear();
}

}  // namespace modules
