#pragma once
// The route search over portal nodes between rooms. Two live in the context, searchers 0 and 1,
// set up like the path searches.
class AIContext;

class SecondPathSearch {
public:
    // Keeps both.
    void Init(int searcher, AIContext& context);

    int Searcher() const { return searcher_; }
    // Null before Init.
    AIContext* Context() const { return context_; }

private:
    AIContext* context_ = nullptr;
    int searcher_ = 0;
};
