#pragma once
// The action flags of a run: filled from the command line; the run does the one action they choose.

/// The action flags of a run, as parsed.
struct ActionFlags {
  bool plan = false;     ///< -p
  bool apply = false;    ///< -a
  bool sync = false;     ///< -s
  bool modules = false;  ///< -u
  bool outputs = false;  ///< -o

  bool any() const { return plan || apply || sync || modules || outputs; }
};

/// The one action of a run.
enum class Action { sync, plan, modules, outputs, apply };

/// The first action that is on, in the order -s, -p, -u, -o, -a; call only when any() holds.
inline Action chosen_action(const ActionFlags& flags) {
  if (flags.sync) return Action::sync;
  if (flags.plan) return Action::plan;
  if (flags.modules) return Action::modules;
  if (flags.outputs) return Action::outputs;
  return Action::apply;
}

/// Whether the action connects to AWS: every one but the module fetch, which needs no AWS access
/// (so that -u works without usable credentials). With -u the action decides, not the flag: -s -u
/// and -p -u sync and plan, and connect as those actions always do.
inline bool connects(Action action) {
  return action != Action::modules;
}
