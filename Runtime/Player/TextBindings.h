#pragma once
// The natives of VexelEngine.Font and VexelEngine.TextGenerator; also routes the fonts'
// texture-rebuilt notice to the managed Font class.
void RegisterTextBindings();
