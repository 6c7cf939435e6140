/*
 * Sorts the plug-in list in place by ascending priority, moving only the record pointers. Each
 * split puts the elements equal to the pivot in their final place, sorts the shorter side by
 * recursion, which keeps the stack shallow, and loops on the longer one. Ranges of 32 or fewer end
 * in insertion sort, and longer ones whose split budget is spent in heap sort. Changing a pivot
 * choice, swap or limit can reorder plug-ins of equal priority.
 */
#include "engine/runtime/plugins/PluginSort.h"

#include <algorithm>
#include <utility>

namespace Tessaly {
namespace {

using Iter = std::vector<PluginRecord*>::iterator;
constexpr long kInsertionLimit = 32;

bool Less(const PluginRecord* a, const PluginRecord* b)
{
    return PluginPriorityLess(a, b);
}

void MedianOfThree(Iter a, Iter b, Iter c)
{
    if (Less(*b, *a))
        std::iter_swap(b, a);
    if (Less(*c, *b))
        std::iter_swap(c, b);
    // The second swap can bring a value smaller than a into b: 3,2,1 becomes 2,3,1, then 2,1,3,
    // and this step gives 1,2,3.
    if (Less(*b, *a))
        std::iter_swap(b, a);
}

// Puts the pivot at mid: a median of three, or of nine for longer ranges. `last` is inclusive.
void ChoosePivot(Iter first, Iter mid, Iter last)
{
    if (last - first > 40) {
        // For 42 elements step is 5 and mid 21: offsets 0,5,10, then 16,21,26, then 31,36,41 are
        // ordered, and the medians at 5, 21 and 36 leave the pivot at 21.
        long step = (last - first + 1) / 8;
        MedianOfThree(first, first + step, first + 2 * step);
        MedianOfThree(mid - step, mid, mid + step);
        MedianOfThree(last - 2 * step, last - step, last);
        MedianOfThree(first + step, mid, last - step);
    } else {
        MedianOfThree(first, mid, last);
    }
}

bool Equal(const PluginRecord* a, const PluginRecord* b)
{
    return !Less(a, b) && !Less(b, a);
}

// Three-way partition around the pivot; returns the range of elements equal to it.
std::pair<Iter, Iter> Partition(Iter first, Iter last)
{
    Iter mid = first + (last - first) / 2;
    ChoosePivot(first, mid, last - 1);
    Iter pf = mid;
    Iter pl = pf + 1;
    while (first < pf && Equal(*(pf - 1), *pf))
        --pf;
    while (pl < last && Equal(*pl, *pf))
        ++pl;
    // From here [pf, pl) equals the pivot, [h, pf) is smaller and [pl, g) larger.
    Iter g = pl;
    Iter h = pf;
    for (;;) {
        for (; g < last; ++g) {
            if (Less(*pf, *g))
                continue;
            if (Less(*g, *pf))
                break;
            std::iter_swap(pl++, g);
        }
        for (; first < h; --h) {
            if (Less(*(h - 1), *pf))
                continue;
            if (Less(*pf, *(h - 1)))
                break;
            std::iter_swap(--pf, h - 1);
        }
        if (h == first && g == last)
            return {pf, pl};
        // The left side is used up, so the equal block shifts right by one to make room for the
        // smaller element at g.
        if (h == first) {
            if (pl != g)
                std::iter_swap(pf, pl);
            ++pl;
            std::iter_swap(pf++, g++);
        } else if (g == last) {
            if (--h != --pf)
                std::iter_swap(h, pf);
            std::iter_swap(pf, --pl);
        } else {
            std::iter_swap(g++, --h);
        }
    }
}

void InsertionSort(Iter first, Iter last)
{
    for (Iter next = first + 1; next < last; ++next) {
        PluginRecord* value = *next;
        Iter hole = next;
        while (hole > first && Less(value, *(hole - 1))) {
            *hole = *(hole - 1);
            --hole;
        }
        *hole = value;
    }
}

void Sort(Iter first, Iter last, long budget)
{
    long count;
    while ((count = last - first) > kInsertionLimit && budget > 0) {
        std::pair<Iter, Iter> equal = Partition(first, last);
        // Leaves about three quarters of the budget per split: 100, 75, 55.
        budget /= 2;
        budget += budget / 2;
        if (equal.first - first < last - equal.second) {
            Sort(first, equal.first, budget);
            first = equal.second;
        } else {
            Sort(equal.second, last, budget);
            last = equal.first;
        }
    }
    if (count > kInsertionLimit) {
        std::make_heap(first, last, Less);
        std::sort_heap(first, last, Less);
    } else if (count > 1) {
        InsertionSort(first, last);
    }
}

} // namespace

bool PluginPriorityLess(const PluginRecord* a, const PluginRecord* b)
{
    return a->priority < b->priority;
}

void SortPluginList(std::vector<PluginRecord*>& list)
{
    Sort(list.begin(), list.end(), long(list.size()));
}

} // namespace Tessaly
