// The kernel's scheduling rules over its task records, written once for any
// platform whose records have the fields named here (priority, base_priority,
// state, ready_seq, wait_mutex, next, the event wait's wait_set, wait_mask,
// wait_auto_clear, wait_claim, wait_result and has_deadline, and a TaskState
// with waiting_mutex and waiting_events): which task goes first, which waiter
// gets a mutex, how priority is lent, which waiter an event bit wakes and
// what an auto-clear wait clears.
#pragma once
#include <cstdint>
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

// The running reset task takes over the firmware's own record `task`, at
// `priority`, in the same place of the task list; the record it ran on is
// free again. Returns the record that now runs.
template <class Task>
Task* take_over_record(Task*& list, Task* self, Task* task, std::uint8_t priority,
                       const char* name) {
    using State = decltype(self->state);
    *task = *self;
    task->name = name;
    task->priority = task->base_priority = priority;
    for (Task** p = &list; *p != nullptr; p = &(*p)->next) {
        if (*p == self) {
            *p = task;
            break;
        }
    }
    self->state = State::unused;
    return task;
}

// A free mutex goes to `self`, and its owner locks it again; false when
// `self` must wait, in which case it is marked waiting for the mutex so that
// the owner can inherit its priority.
template <class Task, class Mutex>
bool take_mutex(Mutex* mutex, Task* self) {
    using State = decltype(self->state);
    if (mutex->owner == nullptr) {
        mutex->owner = self;
        mutex->lock_count = 1;
        return true;
    }
    if (mutex->owner == self) {
        ++mutex->lock_count;
        return true;
    }
    self->wait_mutex = mutex;
    self->state = State::waiting_mutex;
    return false;
}

// The last unlock of a mutex passes it to its first waiter (in the task
// list's order, highest priority first), who holds it once; `ready` makes
// that task ready. Both tasks' priorities are then what their mutexes ask:
// the old owner loses what it inherited, the new one inherits from the rest.
template <class Task, class Mutex, class Ready>
void pass_on_mutex(Task* list, Mutex* mutex, Task* self, Ready&& ready) {
    using State = decltype(self->state);
    Task* next = first_of(list, [mutex](const Task& t) {
        return t.state == State::waiting_mutex && t.wait_mutex == mutex;
    });
    mutex->owner = next;
    mutex->lock_count = next != nullptr ? 1 : 0;
    if (next != nullptr) {
        next->wait_mutex = nullptr;
        ready(next);
    }
    recompute_priority(list, self);
    if (next != nullptr) recompute_priority(list, next);
}

// The bits of `set` that auto-clear wake-ups hold for tasks that have not
// resumed yet.
template <class Task, class Set>
Set held_bits(Task* list, const Set* set) {
    Set held = 0;
    for (Task* t = list; t != nullptr; t = t->next)
        if (t->wait_claim != 0 && t->wait_set == set) held |= t->wait_claim;
    return held;
}

// Wakes, highest first, every waiter on `set` that a bit not yet held for
// another task satisfies; `wake` makes it ready. An auto-clear waiter holds
// the bits it was woken for until it resumes and clears then exactly the
// masked bits it finds set, so each bit goes to one task, and a bit set again
// before the task runs is taken by that same wake-up. `claims` counts the
// wake-ups holding bits, so a set nobody holds costs no walk.
template <class Task, class Set, class Wake>
void wake_event_waiters(Task* list, Set* set, int& claims, Wake wake) {
    using State = decltype(list->state);
    for (;;) {
        const Set held = claims != 0 ? held_bits(list, set) : Set{0};
        Task* best = first_of(list, [set, held](const Task& t) {
            return t.state == State::waiting_events && t.wait_set == set &&
                   (*set & t.wait_mask & ~held) != 0;
        });
        if (best == nullptr) return;
        best->wait_result = *set;
        if (best->wait_auto_clear) {
            best->wait_claim = *set & best->wait_mask & ~held;
            ++claims;
        }
        best->has_deadline = false;
        wake(best);
    }
}

// A woken auto-clear waiter, back on its feet: the set as found now, and the
// masked bits set now cleared. A wait that timed out or was not auto-clear
// keeps the value it was woken with.
template <class Task, class Set>
void take_claim(Task* self, Set* set, Set mask, int& claims) {
    if (self->wait_claim == 0) return;
    self->wait_claim = 0;
    --claims;
    if ((*set & mask) != 0) {
        self->wait_result = *set;
        *set &= ~(*set & mask);
    }
}

} // namespace board::ctl_rules
