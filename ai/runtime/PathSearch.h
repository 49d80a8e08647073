#pragma once
// The A* search over a room's nav nodes. Two live in the context: searcher 0 for the AI thread,
// searcher 1 for the message receiver on the game thread; each keeps its state in the nodes'
// search slot of its own index.
class AIContext;

class PathSearch {
public:
    void Init(int searcher, AIContext& context);

    int Searcher() const { return searcher_; }
    // Null before Init.
    AIContext* Context() const { return context_; }

private:
    AIContext* context_ = nullptr;
    int searcher_ = 0;
};
