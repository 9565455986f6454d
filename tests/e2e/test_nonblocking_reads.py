"""Every file the tool reads is opened without blocking: a FIFO with no writer at any path it reads
ends the run within seconds, naming the path."""
import os
import threading
import time

import pytest

from conftest import strip_log
from test_aws import BUCKET, KEY_ID, aws, exported  # noqa: F401  (fixture)

NO_WRITER = "is a FIFO or pipe that gave no data and no end within 5 s"


def settings_file(kavrel, project):
    return kavrel.home / ".kavrel.yaml"


def project_file(kavrel, project):
    return project.parent.parent / "project.yaml"


def credentials_file(kavrel, project):
    return project.parent.parent.parent / "credentials"


def terrafile(kavrel, project):
    return project.parent / "Terrafile"


def ca_bundle(kavrel, project):
    path = project.parent.parent.parent / "ca.pem"
    kavrel.env["AWS_CA_BUNDLE"] = str(path)
    return path


@pytest.mark.parametrize("where,flag,shown", [
    (settings_file, "-p", "[ERROR] File does not exist or not accessible:  read {path}: "),
    (project_file, "-p", "[ERROR] File does not exist or not accessible:  read {path}: "),
    (credentials_file, "-s", "read {path}: "),
    (terrafile, "-u", "[ERROR] File does not exist or not accessible:  read {path}: "),
    (ca_bundle, "-s", 'Get "{url}/?max-buckets=1000&prefix=shop-shop-dev-staging-tfstate": read {path}: '),
], ids=["settings", "project-file", "credentials", "terrafile", "ca-bundle"])
def test_a_fifo_without_a_writer_is_refused_within_seconds(kavrel, project, aws, where, flag, shown):
    path = where(kavrel, project)
    if path.exists():
        path.unlink()
    os.mkfifo(path)
    started = time.monotonic()
    r = kavrel.run(flag, cwd=project, timeout=60)
    assert time.monotonic() - started < 30
    assert r.returncode == 1
    assert shown.format(path=path, url=aws.url) + NO_WRITER in strip_log(r.stderr)


@pytest.mark.parametrize("variable", ["AWS_CA_BUNDLE", "SSL_CERT_FILE"])
def test_a_device_as_the_certificate_bundle_is_refused(kavrel, project, aws, variable):
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": aws.url.replace("http:", "https:"), variable: "/dev/zero"})
    r = kavrel.run("-s", cwd=project, timeout=60)
    assert r.returncode == 1
    assert "read /dev/zero: is a device, not a file" in strip_log(r.stderr)


def test_a_certificate_folder_must_be_a_folder(kavrel, project, aws, tmp_path):
    (tmp_path / "file").write_text("")
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": aws.url.replace("http:", "https:"), "SSL_CERT_DIR": str(tmp_path / "file")})
    r = kavrel.run("-s", cwd=project, timeout=60)
    assert r.returncode == 1
    assert f"open {tmp_path / 'file'}: not a directory" in strip_log(r.stderr)


def test_credentials_from_a_pipe_serve_the_run_and_its_children(kavrel, project, aws):
    # As AWS_SHARED_CREDENTIALS_FILE=<(a secret manager's command) gives them: readable once.
    text = (project.parent.parent.parent / "credentials").read_text()
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(write_end, text.encode()), os.close(write_end)))
    writer.start()
    kavrel.env.update({"AWS_SHARED_CREDENTIALS_FILE": f"/dev/fd/{read_end}",
                       "FAKE_TF_ENV_LOG": str(kavrel.tf_log.parent / "env.log")})
    try:
        r = kavrel.run("-s", cwd=project, pass_fds=(read_end,))
    finally:
        writer.join()
        os.close(read_end)
    assert r.returncode == 0, r.stderr
    assert aws.bucket(BUCKET).versioning == "Enabled"
    assert exported(kavrel)["AWS_ACCESS_KEY_ID"] == KEY_ID
