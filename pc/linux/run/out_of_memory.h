#pragma once
// Memory so short that not even the exception saying so can be made: the C++
// runtime then ends in std::terminate with no exception, which would abort
// with "terminate called without an active exception" and status 134. Set
// first in main, this says it as every other out of memory is said: one line
// "PROGRAM: out of memory" and status 2, the run's unfinished files removed,
// its child ended and the terminal restored.

namespace pc::linux_host {

// `program` must outlive the process (a literal, or argv's own string).
void say_out_of_memory_at_terminate(const char* program);

}  // namespace pc::linux_host
