// tuner_bridge: the demodulator's I2C pass-through around one tuner transfer, shared by both tuners.
//
// The bridge-on, the transfer and the bridge-off run under one lock, so that another tuner's
// bridge-off cannot close the pass-through in the middle of a transfer. Lock order: the tuner's own
// mutex, then this lock, then si2183_cmd_mutex (taken by the bridge commands themselves).
#pragma once

#include <functional>

// Runs the transfer with the pass-through open around it when wrap is set (else bare); the
// transfer's result, or -1 when the pass-through could not be opened. Tuner driver threads.
int tuner_bridge_transfer(bool wrap, const std::function<int()>& transfer);
