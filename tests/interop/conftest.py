"""Fixtures for the interoperability tests against a real S3 implementation (Ceph RADOS Gateway).

One gateway pair serves the whole session: scripts/rgw-up starts it in a temp dir, and
scripts/rgw-down stops it at the end. A gateway that cannot start (a missing package, a full
disk) fails the tests that need it; it never skips them.
"""
import pytest

import rgw as rgw_gateway


@pytest.fixture(scope="session")
def rgw(tmp_path_factory):
    """The running gateway (`rgw.Gateway`): endpoints, region, both users' keys, the role ARN."""
    state_dir = tmp_path_factory.mktemp("rgw") / "state"
    try:
        gateway = rgw_gateway.start(state_dir)
    except rgw_gateway.GatewayError as e:
        pytest.fail(f"the local RADOS Gateway did not start: {e}", pytrace=False)
    try:
        yield gateway
    finally:
        rgw_gateway.stop(state_dir, missing_ok=True)
