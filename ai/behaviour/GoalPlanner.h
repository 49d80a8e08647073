#pragma once
// Builds goals and tasks from the mission's objectives and from orders.
class AIContext;

class GoalPlanner {
public:
    // Keeps only the context.
    void Init(AIContext& context) { context_ = &context; }

    // Null before Init.
    AIContext* Context() const { return context_; }

private:
    AIContext* context_ = nullptr;
};
