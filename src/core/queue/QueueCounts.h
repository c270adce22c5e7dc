#pragma once

#include <QString>

// What a running queue is at, as its status line says it: "4 running, 3 done,
// 1 waiting of 8", with the failed and stopped jobs named apart from the done ones.
namespace QueueCounts {

QString Text(int running, int done, int failed, int stopped, int waiting);

} // namespace QueueCounts
