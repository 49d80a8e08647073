#pragma once
// The words the player sees and speaks: display names of goals, tasks, commands and formations,
// and the parser of spoken phrases.
class AIContext;

class AIVocabulary {
public:
    void Init(AIContext& context);

    // Null before Init.
    AIContext* Context() const { return context_; }

private:
    AIContext* context_ = nullptr;
};
