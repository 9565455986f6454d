"""The tool settings file end to end: questionnaire, writing, reading and their failures."""
import os
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import kavrel_binary, strip_log, write_settings

BANNER = b"Configuring Kavrel for the first time.\n"
PROMPTS = (
    b"Number of directory levels from root of project to where your terraform templates will reside: "
    b"Name of yaml project config file (including .yaml) in project root directory: "
    b"Name of directory your terraform remote modules will be stored in: "
    b"Name of your root AWS account profile in aws config/credentials: "
)
NO_ACTION = b"Please provide one of the following parameters:\n"


def settings_path(kavrel):
    return kavrel.home / ".kavrel.yaml"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.parametrize(
    "answers,expected",
    [
        (
            b"2\nproject.yaml\nmodules\ndefault\n",
            "levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n",
        ),
        (
            b"2\np.yaml\r\nmods\r\nops\r\n",
            'levels: 2\ntf_modules_dir: "mods\\r"\nproject_config_file: "p.yaml\\r"\nroot_profile: "ops\\r"\n',
        ),
        (b"0\n-\n.\n \n", "levels: 0\ntf_modules_dir: .\nproject_config_file: '-'\nroot_profile: ' '\n"),
        (
            b"99999999999\nyes\n123\n  lead\n",
            "levels: 2147483647\ntf_modules_dir: \"123\"\nproject_config_file: \"yes\"\nroot_profile: '  lead'\n",
        ),
        (b"-99999999999\na\nb\nlast-without-newline", None),
    ],
)
def test_first_run_questionnaire_writes_settings(kavrel, tmp_path, answers, expected):
    r = kavrel.run(cwd=tmp_path, input=answers)
    assert r.returncode == 0, r.stderr
    assert r.stdout == BANNER + PROMPTS + NO_ACTION
    path = settings_path(kavrel)
    assert mode(path) == 0o600 & ~current_umask()
    text = path.read_text()
    if expected is None:
        assert text == "levels: -2147483648\ntf_modules_dir: b\nproject_config_file: a\nroot_profile: last-without-newline\n"
    else:
        assert text == expected
    # What was written reads back: a second run asks nothing.
    again = kavrel.run(cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    assert again.stdout == NO_ACTION


def current_umask():
    old = os.umask(0)
    os.umask(old)
    return old


def unanswered(count, kavrel):
    return (
        f"[ERROR] The questionnaire needs four answers, but standard input ended after {count}, so "
        f"{settings_path(kavrel)} was not written. Answer the questions interactively, or pipe in the four "
        "answers, one per line. Aborting.\n"
    )


LEVELS_AGAIN = b"Please answer with a whole number, such as 2 for PROJECT/PROJECT-dev/ENVIRONMENT.\n"
TEXT_AGAIN = b"Please give an answer: it cannot be empty.\n"


@pytest.mark.parametrize(
    "answers,again",
    [
        # each refused answer: the prompt, the line saying why, the prompt again
        (b"two\n2\n", {0: [LEVELS_AGAIN]}),
        (b"\n2.5\n 2\n2\r\n0x2\n+2\n", {0: [LEVELS_AGAIN] * 5}),
        (b"2\n\nproject.yaml\n\n\nmodules\n\ndefault\n", {1: [TEXT_AGAIN], 2: [TEXT_AGAIN] * 2, 3: [TEXT_AGAIN]}),
    ],
)
def test_the_questionnaire_asks_again_until_an_answer_is_taken(kavrel, tmp_path, answers, again):
    if not answers.endswith(b"default\n"):
        answers += b"project.yaml\nmodules\ndefault\n"
    r = kavrel.run(cwd=tmp_path, input=answers)
    assert r.returncode == 0, r.stderr
    prompts = [p + b": " for p in PROMPTS.split(b": ")[:4]]
    expected = BANNER
    for i, prompt in enumerate(prompts):
        for why in again.get(i, []):
            expected += prompt + why
        expected += prompt
    assert r.stdout == expected + NO_ACTION
    assert settings_path(kavrel).read_text() == (
        "levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n"
    )


@pytest.mark.parametrize(
    "stdin,answered,refused",
    [
        ("closed", 0, b""),
        (b"", 0, b""),
        (b"2\nproject.yaml\n", 2, b""),
        (b"2\nproject.yaml\nmodules", 3, b""),
        # refused answers count for nothing: input still ends before the fourth answer
        (b"\n\n\n", 0, LEVELS_AGAIN * 3),
        (b"2\np\nm\n\n\n", 3, TEXT_AGAIN * 2),
    ],
)
@pytest.mark.parametrize("existing", [None, "levels: 2\ntf_modules_dir: modules\nproject_config_file: p.yaml\nroot_profile: ops\n"])
def test_input_that_ends_before_the_last_answer_writes_nothing(kavrel, tmp_path, stdin, answered, refused, existing):
    args = []
    if existing is not None:
        settings_path(kavrel).write_text(existing)
        os.chmod(settings_path(kavrel), 0o640)
        args = ["-c"]
    if stdin == "closed":
        r = kavrel.run(*args, cwd=tmp_path, input=None, stdin=open(os.devnull, "rb"))
    else:
        r = kavrel.run(*args, cwd=tmp_path, input=stdin)
    assert r.returncode == 1
    prompts = [p + b": " for p in PROMPTS.split(b": ")[:4]]
    asked = b"".join(prompts[:answered])
    again = b"".join(prompts[answered] + why for why in refused.splitlines(keepends=True))
    assert r.stdout == BANNER + asked + again + prompts[answered] + b"\n"
    assert strip_log(r.stderr) == unanswered(answered, kavrel)
    if existing is None:
        assert not settings_path(kavrel).exists()
    else:
        assert settings_path(kavrel).read_text() == existing
        assert mode(settings_path(kavrel)) == 0o640


def test_force_rewrites_and_keeps_mode(kavrel, tmp_path):
    write_settings(kavrel.home, levels=7)
    os.chmod(settings_path(kavrel), 0o640)
    r = kavrel.run("-c", cwd=tmp_path, input=b"3\nproj.yml\nmods\nops\n")
    assert r.returncode == 0
    assert r.stdout == BANNER + PROMPTS + NO_ACTION
    assert mode(settings_path(kavrel)) == 0o640
    assert settings_path(kavrel).read_text() == (
        "levels: 3\ntf_modules_dir: mods\nproject_config_file: proj.yml\nroot_profile: ops\n"
    )


@pytest.mark.parametrize("home", [None, ""])
def test_home_missing(kavrel, tmp_path, home):
    r = kavrel.run(cwd=tmp_path, env={"HOME": home})
    assert r.returncode == 1
    assert r.stdout == b""
    assert strip_log(r.stderr) == "[ERROR] 'HOME' environment variable is not set. Aborting.\n"


def test_unreadable_settings_file(kavrel, tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads any file")
    write_settings(kavrel.home)
    os.chmod(settings_path(kavrel), 0)
    r = kavrel.run(cwd=tmp_path)
    assert r.returncode == 1
    assert r.stdout == b""
    assert strip_log(r.stderr) == (
        f"[ERROR] File does not exist or not accessible:  open {settings_path(kavrel)}: permission denied\n"
    )


def test_directory_at_settings_path(kavrel, tmp_path):
    settings_path(kavrel).mkdir()
    r = kavrel.run(cwd=tmp_path)
    assert r.returncode == 1
    assert strip_log(r.stderr) == (
        f"[ERROR] File does not exist or not accessible:  read {settings_path(kavrel)}: is a directory\n"
    )


def test_home_with_trailing_slash(kavrel, tmp_path):
    home = str(kavrel.home) + "/"
    settings_path(kavrel).mkdir()
    r = kavrel.run(cwd=tmp_path, env={"HOME": home})
    # The status check uses HOME unchanged; the read error names the cleaned absolute path.
    assert strip_log(r.stderr) == (
        f"[ERROR] File does not exist or not accessible:  read {settings_path(kavrel)}: is a directory\n"
    )


def test_unwritable_home(kavrel, tmp_path):
    missing_home = tmp_path / "no-such-home"
    r = kavrel.run(cwd=tmp_path, env={"HOME": str(missing_home)}, input=b"1\na\nb\nc\n")
    assert r.returncode == 1
    assert r.stdout == BANNER + PROMPTS
    assert strip_log(r.stderr) == (
        f"[ERROR] Failed to save kavrel configuration to {missing_home}/.kavrel.yaml. Aborting with error: "
        f"open {missing_home}/.kavrel.yaml: no such file or directory\n"
    )


@pytest.mark.parametrize(
    "content,message",
    [
        ("levels: three\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `three` into int64\n"),
        ('levels: "2"\nroot_profile: [a]\n', "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `2` into int64\n  line 2: cannot unmarshal !!seq into string\n"),
        ("- a\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into kavrel.Kavrel_config\n"),
        ("a: b: c\n", "yaml: mapping values are not allowed in this context\n"),
    ],
)
def test_settings_that_do_not_fit(kavrel, tmp_path, content, message):
    settings_path(kavrel).write_text(content)
    r = kavrel.run(cwd=tmp_path)
    assert r.returncode == 1
    assert strip_log(r.stderr) == message


@pytest.mark.parametrize("content", ["", "# only a comment\n", "---\n", "null\n", "owner: me\nlevels: 1.9\n"])
def test_settings_that_read_as_zero_or_partial(kavrel, tmp_path, content):
    settings_path(kavrel).write_text(content)
    r = kavrel.run(cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == NO_ACTION
    assert settings_path(kavrel).read_text() == content  # reading never rewrites the file


# A read-only HOME with the settings file mounted writable on its own: the file is rewritten in
# place, and must be as safe there.
READ_ONLY_FOLDER = 'mount --bind "$1/.kavrel.yaml" "$1/.kavrel.yaml" && mount -o remount,bind,ro "$1" && '


@pytest.mark.parametrize("folder", ["", READ_ONLY_FOLDER], ids=["writable_folder", "read_only_folder"])
def test_rewrite_on_a_full_filesystem_keeps_the_old_settings(kavrel, tmp_path, folder):
    if os.geteuid() != 0:
        pytest.skip("needs root, to mount a small tmpfs in a private mount namespace")
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"this machine refuses a private mount namespace ({probe.stderr.strip()})")
    home = tmp_path / "small-home"
    home.mkdir()
    old = "levels: 7\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n"
    # The old settings, then a filler that takes every block left; then -c in the same namespace,
    # with answers longer than the old file (a rewrite in place would end half written).
    script = (
        'mount -t tmpfs -o size=64k tmpfs "$1" && printf "%s" "$2" > "$1/.kavrel.yaml" && '
        'chmod 640 "$1/.kavrel.yaml" && { head -c 1000000 /dev/zero > "$1/fill" 2>/dev/null; true; } && '
        + folder +
        'printf "3\\nproj.yml\\nmods\\n%s\\n" "$4" | "$3" -c; echo "status $?"; '
        'cat "$1/.kavrel.yaml"; stat -c "%a" "$1/.kavrel.yaml"; ls -A "$1"')
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(home), old,
                        kavrel.binary, "ops-" + "x" * 6000], env=dict(kavrel.env, HOME=str(home)), capture_output=True, text=True,
                       timeout=60)
    assert "status 1\n" + old + "640\n.kavrel.yaml\nfill\n" in r.stdout, r.stdout + r.stderr
    assert (f"[ERROR] Failed to save kavrel configuration to {home}/.kavrel.yaml. Aborting with error: "
            f"write {home}/.kavrel.yaml: no space left on device\n") in strip_log(r.stderr.encode())


NOBODY = 65534
NEW_ANSWERS = b"3\nproj.yml\nmods\nops\n"
NEW_SETTINGS = "levels: 3\ntf_modules_dir: mods\nproject_config_file: proj.yml\nroot_profile: ops\n"


def owner_and_mode(path):
    st = os.stat(path)
    return st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)


def test_reconfiguring_as_root_keeps_the_owner_of_the_settings_file(kavrel, tmp_path):
    # sudo -E kavrel -c: HOME is the operator's, the process is root's.
    if os.geteuid() != 0:
        pytest.skip("needs root, to rewrite a settings file another user owns")
    write_settings(kavrel.home, levels=7)
    path = settings_path(kavrel)
    os.chown(path, NOBODY, NOBODY)
    os.chmod(path, 0o600)
    r = kavrel.run("-c", cwd=tmp_path, input=NEW_ANSWERS)
    assert r.returncode == 0, r.stderr
    assert path.read_text() == NEW_SETTINGS
    assert owner_and_mode(path) == (NOBODY, NOBODY, 0o600)
    assert os.listdir(kavrel.home) == [".kavrel.yaml"]


@pytest.fixture
def home_that_takes_no_new_file():
    """A HOME whose folder the running user may not write to, holding a settings file that user
    may write, and the tool copied beside it; as root, the run is made as nobody (setpriv), since
    root writes any folder. Returns (command prefix, binary, HOME)."""
    with tempfile.TemporaryDirectory(prefix="kavrel-settings-") as parent:
        work = Path(parent)
        work.chmod(0o755)
        binary = work / "kavrel"
        shutil.copy(kavrel_binary(), binary)
        home = work / "home"
        home.mkdir()
        write_settings(home, levels=7)
        path = home / ".kavrel.yaml"
        path.chmod(0o640)
        if os.geteuid() == 0:
            os.chown(path, NOBODY, NOBODY)
            prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        else:
            prefix = []
        home.chmod(0o555)
        try:
            yield prefix, binary, home
        finally:
            home.chmod(0o755)


def test_a_home_that_takes_no_new_file_gets_the_settings_written_in_place(home_that_takes_no_new_file):
    prefix, binary, home = home_that_takes_no_new_file
    path = home / ".kavrel.yaml"
    before = owner_and_mode(path)
    r = subprocess.run([*prefix, str(binary), "-c"], input=NEW_ANSWERS, capture_output=True, cwd=home,
                       env={"HOME": str(home), "PATH": "/usr/bin:/bin"}, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout == BANNER + PROMPTS + NO_ACTION
    assert path.read_text() == NEW_SETTINGS
    assert owner_and_mode(path) == before
    assert os.listdir(home) == [".kavrel.yaml"]
