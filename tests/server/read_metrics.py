"""Reads a metrics page (the file named by the first argument) with the Prometheus client's parser,
checks what that lax parser lets pass, and prints the samples as one JSON object: the key is the
sample's name and its labels sorted by name ('name{a="x",b="y"}'), the value its number.

Checked: every family is declared once with HELP and TYPE, before its samples, under the
service's prefix (or process_); counters end in _total; no sample is repeated; each histogram series has
increasing bounds, cumulative counts, a +Inf bucket equal to its _count, and a _sum.
Exit status 1 with one line per fault otherwise."""
import json
import math
import sys
from collections import defaultdict

from prometheus_client.parser import text_string_to_metric_families

PREFIX = "quillaby_scores_"
# The process's own figures carry the names every Prometheus client library gives them.
PROCESS_PREFIX = "process_"


def key(name, labels):
    inner = ",".join('%s="%s"' % (k, labels[k]) for k in sorted(labels))
    return name + ("{" + inner + "}" if inner else "")


def faults_of_declarations(text):
    faults, declared = [], defaultdict(list)
    for line in text.splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3 and parts[0] == "#" and parts[1] in ("HELP", "TYPE"):
            declared[parts[2]].append(parts[1])
            if parts[1] == "TYPE" and len(parts) == 4 and parts[3] == "counter" and not parts[2].endswith("_total"):
                faults.append("counter %s does not end in _total" % parts[2])
    for name, kinds in declared.items():
        if sorted(kinds) != ["HELP", "TYPE"]:
            faults.append("%s is declared %s" % (name, kinds))
        if not name.startswith(PREFIX) and not name.startswith(PROCESS_PREFIX):
            faults.append("%s lacks the prefix %s" % (name, PREFIX))
    return faults


def faults_of_histogram(family):
    faults, series = [], defaultdict(lambda: {"buckets": [], "sum": None, "count": None})
    for sample in family.samples:
        labels = {k: v for k, v in sample.labels.items() if k != "le"}
        entry = series[key("", labels)]
        if sample.name.endswith("_bucket"):
            entry["buckets"].append((float(sample.labels["le"]), sample.value))
        elif sample.name.endswith("_sum"):
            entry["sum"] = sample.value
        elif sample.name.endswith("_count"):
            entry["count"] = sample.value
    for labels, entry in series.items():
        where = family.name + labels
        bounds = [bound for bound, _ in entry["buckets"]]
        counts = [count for _, count in entry["buckets"]]
        if not bounds or bounds[-1] != math.inf:
            faults.append("%s has no +Inf bucket" % where)
        if bounds != sorted(bounds) or len(set(bounds)) != len(bounds):
            faults.append("%s has its bounds out of order" % where)
        if counts != sorted(counts):
            faults.append("%s has buckets that are not cumulative" % where)
        if entry["sum"] is None or entry["count"] is None:
            faults.append("%s lacks _sum or _count" % where)
        elif counts and counts[-1] != entry["count"]:
            faults.append("%s: +Inf bucket %s, _count %s" % (where, counts[-1], entry["count"]))
    return faults


def main():
    with open(sys.argv[1], encoding="utf-8") as page:
        text = page.read()
    faults = faults_of_declarations(text)
    samples = {}
    for family in text_string_to_metric_families(text):
        if family.type == "untyped":
            faults.append("%s: a sample outside its declared family" % family.name)
        if family.type == "histogram":
            faults += faults_of_histogram(family)
        for sample in family.samples:
            name = key(sample.name, sample.labels)
            if name in samples:
                faults.append("%s appears twice" % name)
            samples[name] = sample.value
    if faults:
        print("\n".join(faults))
        return 1
    print(json.dumps(samples))
    return 0


if __name__ == "__main__":
    sys.exit(main())
