"""The run's report in Markdown."""

import collections

from .sales import NOT_TOLD, QUEUED, QUEUED_BROWSER, RECORDED


def span_total(spans):
    """Seconds covered by (start, end) spans, overlaps counted once."""
    total, current = 0.0, None
    for start, end in sorted(spans):
        if end <= start:
            continue
        if current is None or start > current[1]:
            if current is not None:
                total += current[1] - current[0]
            current = [start, end]
        else:
            current[1] = max(current[1], end)
    if current is not None:
        total += current[1] - current[0]
    return total


def inside(t, spans):
    return any(start <= t <= end for start, end in spans)


def render(info, ledger, faults, browser_spans, verdict, rows, drain_s, selling):
    """selling: (start, end) of the selling, monotonic."""
    sales = ledger.snapshot()
    outcomes = collections.Counter(s.outcome for s in sales)
    start, end = selling
    unreachable = [(max(a, start), min(b, end)) for a, b in faults.outages + faults.agent_down]
    offline_s = span_total([(max(a, start), min(b, end)) for a, b in faults.outages])
    online_s = max(0.001, (end - start) - span_total(unreachable))
    recorded_online = sum(1 for s in sales if s.outcome == RECORDED and s.told_at and not inside(s.told_at, unreachable))
    queued = outcomes[QUEUED]
    browser_s = span_total(browser_spans)
    by_op = {s.op: s for s in sales}
    # Recorded from the cashier's own request (not from a queue's replay)
    # although the agent answered it as queued: its answer was lost.
    lost_answers = sum(1 for r in rows if r["origem"] == "PDV" and by_op.get(r["client_operation_id"])
                       and by_op[r["client_operation_id"]].outcome == QUEUED)
    untold_recorded = sum(1 for r in rows if by_op.get(r["client_operation_id"])
                          and by_op[r["client_operation_id"]].outcome == NOT_TOLD)
    lines = [f"# Fault run, {info['form']} form", ""]
    lines += [f"- {k}: {v}" for k, v in info["facts"]]
    lines += ["", "## Sales", "", "| | count |", "|---|---:|",
              f"| attempted | {len(sales)} |",
              f"| told: recorded by the service | {outcomes[RECORDED]} |",
              f"| told: queued by the agent | {queued} |",
              f"| told: queued by the browser | {outcomes[QUEUED_BROWSER]} |",
              f"| not told after every try | {outcomes[NOT_TOLD]} |",
              f"| in the service at the end | {len(rows)} |",
              f"| of them queued by the agent although the service had recorded them (answer lost) | "
              f"{lost_answers} |",
              f"| of them recorded although never told | {untold_recorded} |", ""]
    lines += ["| Rate | sales | seconds | sales/s |", "|---|---:|---:|---:|",
              f"| online (recorded while the service could be reached) | {recorded_online} | {online_s:.0f} | "
              f"{recorded_online / online_s:.1f} |",
              f"| offline (queued by the agent while it could not) | {queued} | {offline_s:.0f} | "
              f"{(queued / offline_s if offline_s else 0):.1f} |"]
    if browser_s:
        lines.append(f"| browser offline (queued in IndexedDB) | {outcomes[QUEUED_BROWSER]} | {browser_s:.0f} | "
                     f"{outcomes[QUEUED_BROWSER] / browser_s:.1f} |")
    drained = verdict.results[0][1]
    lines += ["", f"Selling lasted {end - start:.0f} s; " + (
        f"every queue drained {drain_s:.1f} s after it ended." if drained
        else f"the queues had not drained {drain_s:.0f} s after it ended."), ""]
    lines += ["## Faults injected", "", "| Fault | times |", "|---|---:|"]
    lines += [f"| {kind} | {n} |" for kind, n in sorted(faults.counts.items())]
    if browser_spans:
        lines.append(f"| browser-offline | {len(browser_spans)} |")
    if faults.long_outage:
        lo = faults.long_outage
        held_before = (f" but for the {lo['held_before']} sales it held before the outage"
                       if lo["held_before"] else "")
        lines += ["", "## The long outage", "",
                  f"The service was stopped until the agent held {lo['queued']} queued sales "
                  f"({lo['outage_s']:.0f} s). From the service's return:", "",
                  "| | seconds |", "|---|---:|",
                  f"| until the first of them was recorded (the agent's next pass) | {lo['first_s']:.1f} |",
                  f"| until {lo['target']:,} of the sales queued in it were recorded | {lo['first_1000_s']:.1f} |",
                  f"| until the agent's queue was empty{held_before} | {lo['empty_s']:.1f} |", "",
                  "The agent sends its queue in passes ten seconds apart, so the waits include up to ten "
                  "seconds before the first pass."]
    lines += ["", "## Checks", "", "| Check | result |", "|---|---|"]
    for name, ok, _ in verdict.results:
        lines.append(f"| {name} | {'passed' if ok else '**FAILED**'} |")
    for name, ok, examples in verdict.results:
        if not ok:
            lines += ["", f"**{name}**:", ""] + [f"- {e}" for e in examples]
    if ledger.refusals:
        lines += ["", "## Failed tries, by answer", "", "| Answer | tries |", "|---|---:|"]
        for text, n in sorted(ledger.refusals.items(), key=lambda kv: -kv[1])[:15]:
            lines.append(f"| {text.replace('|', '/')[:160]} | {n} |")
    return "\n".join(lines) + "\n"
