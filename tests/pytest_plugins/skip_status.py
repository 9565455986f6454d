"""pytest plugin for the CTest entries: a run whose tests were all skipped ends with status 77, which
CTest reports as "Skipped" (SKIP_RETURN_CODE) instead of a pass, so a machine that refuses what a
whole file needs (a pty, a mount namespace) shows up in CTest's summary; the reasons are in the
entry's output (pytest -rs)."""

SKIPPED_STATUS = 77


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    ran = {kind: len(reports) for kind, reports in reporter.stats.items() if kind != "" and reports}
    if ran.get("skipped") and set(ran) <= {"skipped", "deselected", "warnings"}:
        session.exitstatus = SKIPPED_STATUS
