// COLD_CODE marks a function that runs once per command, per piece or block,
// or only once an operation has failed: Thumb code, about half the size of
// ARM code, which leaves the room of the 16 KB that the loader moves to the
// loops that keep pace with the link. Not for functions whose address ARM
// code takes or that call assembly routines (no interworking veneer reaches
// those), and not for the loops between two words on the link.
#pragma once

#define COLD_CODE [[gnu::target("thumb")]]
