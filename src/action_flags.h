#pragma once
// The action flags of a run: filled from the command line, read by the run sequence.

/// The action flags of a run, as parsed.
struct ActionFlags {
  bool plan = false;     ///< -p
  bool apply = false;    ///< -a
  bool sync = false;     ///< -s
  bool modules = false;  ///< -u
  bool outputs = false;  ///< -o

  bool any() const { return plan || apply || sync || modules || outputs; }
};
