#include "protocol/KIRCMessage.h"

// Placeholders until the command and numeric reply handler tables replace this file.
void KIRCMessage::HandleCommand() {}

void KIRCMessage::HandleNumeric() {}
