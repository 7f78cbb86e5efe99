"""Runs one measurement in this fresh interpreter, so that the peak RSS it
reports is its own. measure.run_worker starts it as `worker.py SPEC_JSON`."""

import json
import pathlib
import sys

from measure import peak_rss_mb
from runners import WORKERS


def main() -> None:
    spec = json.loads(sys.argv[1])
    result = WORKERS[spec["task"]](spec)
    result["peak_rss_mb"] = peak_rss_mb()
    pathlib.Path(spec["result_out"]).write_text(json.dumps(result))


if __name__ == "__main__":
    main()
