"""ObsPy's own trigger functions on samples the trigger test gives, for the comparison with ours.

    cf IN OUT METHOD NSTA NLTA [LOW HIGH RATE]
        float64 samples (optionally band-passed by ObsPy's bandpass, 4 corners, one pass) into
        classic_sta_lta or recursive_sta_lta; float64 values out
    onsets IN OUT ON OFF MAXLEN
        trigger_onset of a float64 function; int64 on/off pairs out (MAXLEN 0: no limit)
    events OUT METHOD STA LTA ON OFF MAXLEN SUM LOW HIGH FILE...
        the miniSEED files read by ObsPy, each trace band-passed from its first sample (its
        first value taken away, which is what starting the filter in its steady state comes to),
        every trace's triggers (trigger_onset on the trace's function, the peak as
        coincidence_trigger takes it) and coincidence_trigger's events, as JSON
"""
import json
import sys

import numpy as np
from obspy import read
from obspy.signal.filter import bandpass
from obspy.signal.trigger import (classic_sta_lta, coincidence_trigger, recursive_sta_lta,
                                  trigger_onset)

def function(method, data, nsta, nlta):
    return (classic_sta_lta if method == "classic" else recursive_sta_lta)(data, nsta, nlta)


def main(args):
    if args[0] == "cf":
        data = np.fromfile(args[1], dtype="<f8")
        method, nsta, nlta = args[3], int(args[4]), int(args[5])
        if len(args) > 6:
            data = bandpass(data, float(args[6]), float(args[7]), float(args[8]), corners=4,
                            zerophase=False)
        function(method, data, nsta, nlta).astype("<f8").tofile(args[2])
    elif args[0] == "onsets":
        cf = np.fromfile(args[1], dtype="<f8")
        maxlen = float(args[5]) or 9e99
        picks = trigger_onset(cf, float(args[3]), float(args[4]), max_len=maxlen)
        np.asarray(picks, dtype="<i8").reshape(-1, 2).tofile(args[2])
    elif args[0] == "events":
        out, method = args[1], args[2]
        sta, lta, on, off, maxlen, total, low, high = map(float, args[3:11])
        st = read(args[11])
        for f in args[12:]:
            st += read(f)
        st = st.select(channel="?H?")
        st.sort()
        triggers = []
        for tr in st:
            tr.data = bandpass(tr.data.astype(np.float64) - tr.data[0], low, high,
                               tr.stats.sampling_rate, corners=4, zerophase=False)
            df = tr.stats.sampling_rate
            cf = function(method, tr.data, int(sta * df), int(lta * df))
            for a, b in trigger_onset(cf, on, off, max_len=maxlen * df):
                peak = cf[a:b].max() if b > a else cf[a]
                triggers.append({"id": tr.id, "on": str(tr.stats.starttime + a / df),
                                 "off": str(tr.stats.starttime + b / df),
                                 "peak": round(float(peak), 2)})
        kind = "classicstalta" if method == "classic" else "recstalta"
        events = coincidence_trigger(kind, on, off, st, total, sta=sta, lta=lta,
                                     max_trigger_length=maxlen, details=True)
        json.dump({"triggers": triggers,
                   "events": [{"time": str(e["time"]), "duration": e["duration"],
                               "ids": e["trace_ids"], "coincidence_sum": e["coincidence_sum"],
                               "peaks": [round(float(p), 2) for p in e["cft_peaks"]]}
                              for e in events]},
                  open(out, "w"))


if __name__ == "__main__":
    main(sys.argv[1:])
