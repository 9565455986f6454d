"""pytest plugin for the CTest entries: a run whose tests were all skipped ends with status 77, which
CTest reports as "Skipped" (SKIP_RETURN_CODE) instead of a pass, so a machine that refuses what a
whole file needs (a pty, a mount namespace) shows up in CTest's summary. Every skipped case is
named on a line of its own with its reason ("SKIPPED NODEID - REASON"), which
scripts/skip-summary collects from CTest's log after `make test`."""

SKIPPED_STATUS = 77


def skip_reason(report):
    """The reason pytest.skip() or a skip mark gave, without pytest's "Skipped: " prefix."""
    longrepr = report.longrepr
    reason = longrepr[2] if isinstance(longrepr, tuple) else str(longrepr)
    return reason.removeprefix("Skipped: ")


def pytest_terminal_summary(terminalreporter):
    skipped = terminalreporter.stats.get("skipped", [])
    if not skipped:
        return
    terminalreporter.write_sep("-", "skipped cases")
    for report in skipped:
        terminalreporter.write_line(f"SKIPPED {report.nodeid} - {skip_reason(report)}")


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    ran = {kind: len(reports) for kind, reports in reporter.stats.items() if kind != "" and reports}
    if ran.get("skipped") and set(ran) <= {"skipped", "deselected", "warnings"}:
        session.exitstatus = SKIPPED_STATUS
