#pragma once
// Each technique's decode-and-store step, keyed by the route of its data
// reply: the frame decoded into a point, the point appended to the newest
// record of its technique and to that record's curves (in the units the unit
// boxes show), and the values kept for the results line. A step takes only
// a frame the run in progress sends; what the window must do besides (a new
// CV scan, the sweep's progress) it asks for by the session's signals.

#include <QByteArray>

#include "instrument/frames.h"

class run_session;

// Stores the frame when its route has a store step; false when it has none
// (device information, the end of a run), for the window to act on.
bool store_reply_points(run_session& session, reply_route route, const QByteArray& frame);
