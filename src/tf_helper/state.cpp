/*
 * Points Terraform at its state in S3 and makes sure the bucket for that state exists. The
 * argument list is built apart from the call that runs it, in one of two forms chosen by
 * `Backend_init`. The bucket step lists the buckets, creates the one it needs when absent, and
 * turns versioning on. Its methods take the S3 client out of an untyped handle each time they are
 * called.
 */
#include <optional>

#include "aws_helper/conn.h"
#include "platform/log.h"
#include "tf_helper/exec.h"
#include "tf_helper/tf_helper.h"

namespace tf_helper {
namespace log = platform::log;

std::vector<std::string> remote_state_args(const Config& config) {
  const std::string encrypt = config.Encrypt_s3_state ? "true" : "false";
  if (config.Backend_init) {
    std::vector<std::string> args = {
        "init", "-input=false", "-backend-config=bucket=" + config.Bucket_name,
        "-backend-config=key=" + config.State_filename, "-backend-config=encrypt=" + encrypt};
    // Locking is passed only in the `init` form; the `remote config` form below ignores
    // `State_lock`.
    if (config.State_lock) args.push_back("-backend-config=use_lockfile=true");
    return args;
  }
  return {"remote",
          "config",
          "-backend=S3",
          "-backend-config=bucket=" + config.Bucket_name,
          "-backend-config=key=" + config.State_filename,
          "-backend-config=encrypt=" + encrypt};
}

void Config::Setup_remote_state() const {
  if (!ExecCmd(Terraform_program, remote_state_args(*this))) {
    log::print_and_stop({"[INFO] Remote state failed to be set up. Aborting.\n"});
  }
  if (Backend_init) {
    // Has to follow the command above, because `init` is what writes the backend record read here.
    const std::string problem = s3_backend_problem(backend_record_path());
    if (!problem.empty()) {
      log::printf_and_stop(
          "[ERROR] Remote state is not in the bucket %s: %s. The templates declare no backend "
          "\"s3\" block, so Terraform keeps the state on this machine. Add terraform { backend "
          "\"s3\" {} } to a .tf file of this directory and run again. Aborting.",
          {Bucket_name, problem});
    }
  }
  log::print({"[INFO] Remote State was set up successfully."});
}

namespace {

/// The S3 client behind a handle; the run stops when the handle holds no connection, which only a
/// fault in the caller could cause.
platform::aws::S3Client& s3_of(const std::any& client) {
  // Both the client and its connection are tested before the dereference at the end; the reference
  // returned belongs to the handle, so it is used only while the handle lives.
  aws_helper::AWSClient* c = aws_helper::client_of(client);
  if (c == nullptr || c->S3conn == nullptr) {
    log::print_and_stop(
        {"[ERROR] No AWS connection is available for the S3 bucket step. Aborting."});
  }
  return *c->S3conn;
}

}  // namespace

// Returns true by three routes: the bucket was listed, creation reported it as already owned, or
// it was created and versioned. Only a failed listing returns false, which lets the caller try
// again.
bool Config::Create_bucket(const std::any& client) const {
  platform::aws::S3Client& s3 = s3_of(client);
  platform::aws::Error err;
  std::vector<std::string> names;
  if (!s3.list_buckets(Bucket_name, &names, &err)) {
    log::println({"[ERROR] Failed to check if bucket exists: ", log::Error{err.text()}});
    return false;
  }
  for (const auto& name : names) {
    // Only the exact name counts: "state-dev" in the list does not stand for "state".
    if (name == Bucket_name) {
      // The result is not used: for a bucket that already exists, a versioning failure is logged
      // inside the call and the run goes on.
      enable_versioning(client);
      return true;
    }
  }
  if (!s3.create_bucket(Bucket_name, &err)) {
    // The bucket is ours already (a concurrent run made it, or a retried creation whose first
    // answer was lost): carry on as for a listed bucket.
    if (err.code == "BucketAlreadyOwnedByYou") {
      enable_versioning(client);
      return true;
    }
    log::printf_and_stop("[ERROR] Failed to create bucket with name %s with error: %v\n",
                         {Bucket_name, log::Error{err.text()}});
  }
  // A bucket made just now is held to more than an existing one: without versioning the run ends.
  if (!enable_versioning(client)) {
    log::print_and_stop({"[ERROR] Versioning failed to be enabled in remote state S3 bucket."});
  }
  log::printf("[INFO] Versioning was enabled on bucket %s.\n", {Bucket_name});
  return true;
}

// Reads the status first and writes only when it is not already "Enabled", so repeated runs leave
// the bucket's setting alone.
bool Config::enable_versioning(const std::any& client) const {
  platform::aws::S3Client& s3 = s3_of(client);
  platform::aws::Error err;
  std::optional<std::string> status;
  if (!s3.get_bucket_versioning(Bucket_name, &status, &err)) {
    log::println({"[ERROR] Failed to enabled versioning in the remote state S3 bucket: ",
                  log::Error{err.text()}});
    // A failed read is not final: the status counts as unknown, and the write below is still tried
    // and decides the result.
    status.reset();
  }
  // An absent status, as on a bucket never versioned, and "Suspended" both go on to the write.
  if (status && *status == "Enabled") return true;
  if (!s3.put_bucket_versioning_enabled(Bucket_name, &err)) {
    log::print({"[ERROR] Failed to enable versioning on S3 bucket " + Bucket_name + ": ",
                log::Error{err.text()}});
    return false;
  }
  return true;
}

}  // namespace tf_helper
