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

/// Whether the run connects to AWS: always but with -u, and with -s even together with -u, since
/// the bucket step needs the S3 client.
inline bool connects(const ActionFlags& flags) {
  return !flags.modules || flags.sync;
}
