// The kernel's scheduling rules over its task records, written once for any
// backend whose records have the fields named here (priority, base_priority,
// state, ready_seq, wait_mutex, next, and a TaskState with waiting_mutex):
// which task goes first, which waiter gets a mutex, how priority is lent.
#pragma once
#include <type_traits>

namespace board::ctl_rules {

// Higher priority first; at equal priority, the one that became ready first.
// Sequence numbers compare by signed difference, so a counter that wraps
// keeps its order.
template <class Task>
bool goes_before(const Task& a, const Task& b) {
    using Seq = std::make_signed_t<decltype(a.ready_seq)>;
    return a.priority > b.priority ||
           (a.priority == b.priority && static_cast<Seq>(a.ready_seq - b.ready_seq) < 0);
}

// The task of the list that goes first among those `eligible` accepts.
template <class Task, class Eligible>
Task* first_of(Task* list, Eligible eligible) {
    Task* best = nullptr;
    for (Task* t = list; t != nullptr; t = t->next)
        if (eligible(*t) && (best == nullptr || goes_before(*t, *best))) best = t;
    return best;
}

// A task runs at its own priority or at that of its highest waiter, and a
// raised owner that waits on another mutex lends the priority onwards.
template <class Task>
void recompute_priority(Task* list, Task* task) {
    using State = decltype(task->state);
    auto prio = task->base_priority;
    for (Task* t = list; t != nullptr; t = t->next)
        if (t->state == State::waiting_mutex && t->wait_mutex->owner == task && t->priority > prio)
            prio = t->priority;
    if (prio == task->priority) return;
    task->priority = prio;
    if (task->state == State::waiting_mutex && task->wait_mutex->owner != nullptr &&
        task->wait_mutex->owner != task)
        recompute_priority(list, task->wait_mutex->owner);
}

} // namespace board::ctl_rules
