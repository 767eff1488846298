#pragma once
// A name shown in a label of fixed room: whole where it fits, otherwise
// shortened in the middle ("Ferrocene_in_ac…_50mVs") so both its start and
// its end stay readable, with the whole name as the label's tool tip. The
// label no longer widens for a long text; its layout gives it its room.

class QLabel;
class QString;

void show_elided(QLabel* label, const QString& text);
