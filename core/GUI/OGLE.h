#pragma once
// A small text-editing engine that keeps only the selection, the line starts and the remembered
// column of vertical moves. Everything else (where the text lives, how it is measured, drawn and
// scrolled) comes from the host through callbacks. Positions are byte offsets into UTF-8 text;
// the engine steps over characters only through the host's MBCS_ callbacks, and clamps whatever
// they answer into the text. Main thread only.
//
// Geometry: rectangles are float[4] left, bottom, right, top with y growing upward. Line i of the
// text occupies the band from top - (i+1)*h to top - i*h of the logical rectangle.
#include <cstdint>
#include <vector>

struct OGLE_Rec;

// The host's operations; each gets the record first (OGLE_GetRef gives back the host).
struct OGLE_Callbacks
{
	void (*GetVisibleBounds)(OGLE_Rec*, float out[4]);
	void (*GetLogicalBounds)(OGLE_Rec*, float out[4]);
	void (*SetLogicalHeight)(OGLE_Rec*, float height);
	// Visible left = logical left + offsets[0]; visible bottom = logical bottom + offsets[1].
	void (*ScrollTo)(OGLE_Rec*, const float offsets[2]);
	// Stays valid until the host's next ReplaceText.
	void (*GetText)(OGLE_Rec*, const char** begin, const char** end);
	// Replaces bytes [from, to); begin == end (both may be null) deletes.
	void (*ReplaceText)(OGLE_Rec*, int from, int to, const char* begin, const char* end);
	float (*GetLineHeight)(OGLE_Rec*);
	float (*MeasureString)(OGLE_Rec*, const char* begin, const char* end);
	// Bytes from the front (or back) that fit into the width.
	int (*FitStringFwd)(OGLE_Rec*, const char* begin, const char* end, float width);
	int (*FitStringRev)(OGLE_Rec*, const char* begin, const char* end, float width);
	// One line, break bytes included: x the logical left, y the bottom of the line's band.
	void (*DrawString)(OGLE_Rec*, const char* begin, const char* end, float x, float y);
	// A selection band; left == right is the caret.
	void (*DrawSelection)(OGLE_Rec*, const float rect[4]);
	// End of the word that starts at begin.
	const char* (*WordBreak)(OGLE_Rec*, const char* begin, const char* end);
	const char* (*MBCS_Next)(OGLE_Rec*, const char* p);
	int (*MBCS_NextPos)(OGLE_Rec*, int offset);
	int (*MBCS_PrevPos)(OGLE_Rec*, int offset);
};

struct OGLE_Rec
{
	OGLE_Callbacks callbacks;
	void* ref;
	std::vector<int32_t> line_starts;
	int32_t sel_start = 0;
	int32_t sel_end = 0;
	int32_t active_end = 1; // 1: sel_end moves with shift-moves and drags; 0: sel_start does
	float preferred_x = -1.0f; // column of repeated Up/Down from the line start; -1 unset
};

// Engine key codes (the first argument of Key).
enum
{
	OGLE_key_home = 1,
	OGLE_key_end = 4,
	OGLE_key_backspace = 8,
	OGLE_key_left = 28,
	OGLE_key_right = 29,
	OGLE_key_up = 30,
	OGLE_key_down = 31,
	OGLE_key_delete = 127,
};

OGLE_Rec* OGLE_Create(const OGLE_Callbacks* callbacks, void* ref);
void OGLE_Destroy(OGLE_Rec* rec);
void* OGLE_GetRef(OGLE_Rec* rec);

void OGLE_Draw(OGLE_Rec* rec, int draw_caret);
// The key codes above act; any other printable ASCII byte is typed; everything else is ignored.
void OGLE_Key(OGLE_Rec* rec, char key, int shift);
// Typed text; inserted only when it is complete UTF-8 of printable characters.
void OGLE_Key_MBCS(OGLE_Rec* rec, int length, const char* bytes, int shift);
void OGLE_Click(OGLE_Rec* rec, float x, float y, int extend);
void OGLE_Drag(OGLE_Rec* rec, float x, float y);
// A change from outside: the selection follows the text and stays inside it.
void OGLE_ReplaceText(OGLE_Rec* rec, int from, int to, const char* begin, const char* end);
void OGLE_GetSelection(OGLE_Rec* rec, int* start, int* end);
void OGLE_SetSelection(OGLE_Rec* rec, int start, int end);
void OGLE_Repaginate(OGLE_Rec* rec);
void OGLE_RevealSelection(OGLE_Rec* rec);

// The engine as a base class: a host derives and implements the callbacks.
class OGLE
{
public:
	OGLE();
	virtual ~OGLE();
	OGLE(const OGLE&) = delete;
	OGLE& operator=(const OGLE&) = delete;

	virtual void GetVisibleBounds(float out[4]) = 0;
	virtual void GetLogicalBounds(float out[4]) = 0;
	virtual void SetLogicalHeight(float height) = 0;
	virtual void ScrollTo(const float offsets[2]) = 0;
	virtual void GetText(const char** begin, const char** end) = 0;
	virtual void ReplaceText(int from, int to, const char* begin, const char* end) = 0;
	virtual float GetLineHeight() = 0;
	virtual float MeasureString(const char* begin, const char* end) = 0;
	virtual int FitStringFwd(const char* begin, const char* end, float width) = 0;
	virtual int FitStringRev(const char* begin, const char* end, float width) = 0;
	virtual void DrawString(const char* begin, const char* end, float x, float y) = 0;
	virtual void DrawSelection(const float rect[4]) = 0;
	virtual const char* WordBreak(const char* begin, const char* end) = 0;
	virtual const char* MBCS_Next(const char* p) = 0;
	virtual int MBCS_NextPos(int offset) = 0;
	virtual int MBCS_PrevPos(int offset) = 0;

	void Draw(int draw_caret) { OGLE_Draw(m_rec, draw_caret); }
	void Key(char key, int shift) { OGLE_Key(m_rec, key, shift); }
	void Key_MBCS(int length, const char* bytes, int shift) { OGLE_Key_MBCS(m_rec, length, bytes, shift); }
	void Click(float x, float y, int extend) { OGLE_Click(m_rec, x, y, extend); }
	void Drag(float x, float y) { OGLE_Drag(m_rec, x, y); }
	void DoReplaceText(int from, int to, const char* begin, const char* end)
	{
		OGLE_ReplaceText(m_rec, from, to, begin, end);
	}
	void GetSelection(int* start, int* end) { OGLE_GetSelection(m_rec, start, end); }
	void SetSelection(int start, int end) { OGLE_SetSelection(m_rec, start, end); }
	void RevealSelection() { OGLE_RevealSelection(m_rec); }
	void Repaginate() { OGLE_Repaginate(m_rec); }

protected:
	OGLE_Rec* m_rec;
};

// UTF-8 character steps for hosts. A byte that does not begin a complete, valid sequence (a
// stray continuation byte, a cut or overlong sequence, a surrogate) is a character of its own,
// so text that is not UTF-8 is walked, and edited, without being rewritten. Results stay inside
// 0..length.
int OGLE_utf8_char_len(const char* p, const char* end);
// The start of the character that holds `offset` (offset itself at a character start).
int OGLE_utf8_char_start(const char* text, int length, int offset);
int OGLE_utf8_next_pos(const char* text, int length, int offset);
int OGLE_utf8_prev_pos(const char* text, int length, int offset);
