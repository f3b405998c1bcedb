#pragma once
// The message pump of the runtime: dispatches what waits in this thread's queue while a long
// operation keeps the thread busy, so that windows go on painting and answering.

namespace rp {

// Removes the next waiting message and dispatches it; false when the queue is empty. With
// dropInput, keyboard and mouse messages are removed without being dispatched (user input is not
// acted on while the program waits).
bool dispatchNextMessage(bool dropInput = false);

// Dispatches the waiting messages until the queue is empty, or until `limit` have been dispatched
// when a limit is given; returns the number dispatched.
int pumpMessages(int limit = 0);

// Keeps dispatching for `milliseconds`, waking whenever a message arrives.
void pumpMessagesFor(unsigned milliseconds);

}  // namespace rp
